#include "recording/portassignment.h"
