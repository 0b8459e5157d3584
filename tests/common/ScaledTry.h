#pragma once

// QTRY_* without a timeout of their own give up after a fixed 5 s, whatever the build.
// Here their default grows with the build like every other wait of the tests
// (TestTimes.h). Every test gets this header ahead of its sources (kavrel_test_waits in
// cmake/KavrelHelpers.cmake), so no call site has to remember it; an explicit timeout
// (the *_WITH_TIMEOUT forms) is left as the test wrote it.

#include "TestTimes.h"

#include <QtTest/qtestcase.h>

#define KAVREL_TRY_DEFAULT_MS testtime::ms(5000)

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, KAVREL_TRY_DEFAULT_MS)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, KAVREL_TRY_DEFAULT_MS)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, KAVREL_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, KAVREL_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, KAVREL_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, KAVREL_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, KAVREL_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, KAVREL_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, KAVREL_TRY_DEFAULT_MS)
