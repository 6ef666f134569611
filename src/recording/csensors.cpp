#include "recording/csensors.h"
