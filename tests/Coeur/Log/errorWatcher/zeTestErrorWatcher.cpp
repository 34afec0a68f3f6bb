// A stand-in for the error-watcher library. Built twice: with the entry point,
// which appends each call as one line to the file named by
// KELVRA_TEST_WATCHER_LOG, and without it.

#include <cstdio>
#include <cstdlib>

#ifdef KELVRA_TEST_WITH_ENTRY_POINT
extern "C" int zeSetError(int level, const char* message, int line, const char* sourceFile, int a, int b, int c,
                          int d) {
    const char* path = std::getenv("KELVRA_TEST_WATCHER_LOG");
    if (!path) return 0;
    FILE* out = std::fopen(path, "a");
    if (!out) return 0;
    std::fprintf(out, "%d|%s|%d|%s|%d%d%d%d\n", level, message, line, sourceFile, a, b, c, d);
    std::fclose(out);
    return 1;
}
#endif

extern "C" int kelvraTestLibraryMarker() { return 42; }
