#include "recording/sensorworker.h"
