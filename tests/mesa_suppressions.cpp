// Mesa's shader compiler is not instrumented, so the thread sanitiser misses the atomics that order its start-up. None
// of our code runs inside that library.
extern "C" const char* __tsan_default_suppressions() { return "race:libLLVM\n"; }
