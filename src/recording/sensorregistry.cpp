#include "recording/sensorregistry.h"
