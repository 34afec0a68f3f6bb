// Leak checker suppressions of the test programs that pick in OpenGL's selection
// mode (read only by sanitizer builds): Mesa's software driver keeps a block of
// its selection results past the context's destruction, in frames of its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }
