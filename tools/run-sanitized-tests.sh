#!/usr/bin/env bash
# Runs the CTest suite of a build made with -DQUORVEL_SANITIZE=ON (AddressSanitizer + UBSan), the
# way tools/run-tests.sh runs it, with the sanitizers set to fail a test on any finding: a memory
# error, undefined behaviour or a leak. Leaks that belong to the libraries underneath (Qt's QML
# engine and caches, fontconfig, Mesa, GLib, Tesseract…) are suppressed by tools/lsan.supp; leak
# checking itself stays on. Extra arguments go to ctest.
set -euo pipefail
build=${1:-build-asan}
shift || true
tools=$(cd "$(dirname "$0")" && pwd)

# halt_on_error makes UBSan's findings fail the test instead of only printing them. Qt is built
# without frame pointers, so the fast unwinder stops at its first frame: the slow one gives whole
# allocation stacks, which the suppressions need to name the library's own function.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_init_order=1:check_initialization_order=1:print_suppressions=0:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$tools/lsan.supp:print_suppressions=0:report_objects=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$tools/ubsan.supp"
# Half as many tests at once as processors: each sanitized test is heavier, and the suite's length
# is set by its slowest test (the recogniser's) anyway.
export QUORVEL_TEST_JOBS=${QUORVEL_TEST_JOBS:-$(( ($(nproc) + 1) / 2 ))}
# Qt Test stops a test function after 300 s; the sanitizers make recognising a page take longer.
export QTEST_FUNCTION_TIMEOUT=840000
exec "$tools/run-tests.sh" "$build" "$@"
