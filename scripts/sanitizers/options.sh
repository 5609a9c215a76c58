# Sanitizer run-time options, sourced by scripts/sanitize and scripts/test. A fault stops the
# program (no recovery); leaks are reported at exit. The suppressions beside this file name
# only what libraries built without the sanitizer do, each with its reason.
sanitizers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Every allocation's stack is unwound whole (fast_unwind_on_malloc=0): the frame-pointer walk
# stops at the first frame of a library built without frame pointers (fontconfig), and the
# leak suppressions must see the functions above it to tell a library's set-up from our leak.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$sanitizers/lsan.supp:print_suppressions=0"
# Reports do not stop the program, so that one run lists them all; any report fails it.
# Qt, ImageMagick and their OpenMP runtimes are built without the sanitizer: their threads
# (Qt's pooled image scaling, its file dialog's gatherer) synchronise through atomics the
# sanitizer cannot see, so the memory calls those libraries make themselves are not checked
# (ignore_noninstrumented_modules); our own code's accesses still are.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1:suppressions=$sanitizers/tsan.supp:print_suppressions=0:halt_on_error=0:exitcode=66:second_deadlock_stack=1"
