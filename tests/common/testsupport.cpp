#include "common/MockClock.h"
