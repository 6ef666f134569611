#include "config/cconfig.h"
