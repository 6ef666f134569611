#include "sensor/cportlist.h"
