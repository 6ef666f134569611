#include "statistic/statisticrules.h"
