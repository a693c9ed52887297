// Mesa and its shader compiler are not instrumented, so the thread sanitiser misses the atomics that order their
// start-up and the release of their fences. None of our code runs inside those libraries.
extern "C" const char* __tsan_default_suppressions() { return "race:libLLVM\nrace:swrast_dri.so\n"; }
