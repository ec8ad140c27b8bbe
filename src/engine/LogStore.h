#pragma once

// The log lives in platform/, below the account code and the engine, which both log; the engine's
// and the views' files include it by this name too.
#include "platform/LogStore.h"
