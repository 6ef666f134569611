#include "statistic/database.h"
