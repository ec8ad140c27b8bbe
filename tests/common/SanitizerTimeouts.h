#pragma once

// Forced into every test of the build with AddressSanitizer and UBSan, which makes the programs
// several times slower: each QTRY_* wait there lasts four times as long as written. The normal
// build keeps the waits as they are.
#include <QtTest/qtestcase.h>

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_timeoutValue = 4 * (timeout); \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50; \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) } \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
