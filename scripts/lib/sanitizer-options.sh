# Sourced by the scripts that run instrumented programs, so that every one reports a finding the
# same way: leaks and initialisation order checked, a stack trace, and the first finding stops
# the program.
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
