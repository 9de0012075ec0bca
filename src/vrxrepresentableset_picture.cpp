#include "vrxrepresentableset.h"
