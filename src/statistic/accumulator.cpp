#include "statistic/accumulator.h"
