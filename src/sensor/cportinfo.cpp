#include "sensor/cportinfo.h"
