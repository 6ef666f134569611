#include "statistic/exportfolders.h"
