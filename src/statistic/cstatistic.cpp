#include "statistic/cstatistic.h"
