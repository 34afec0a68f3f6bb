/* Linked into every program of an address-sanitizer build, never into another:
 * a library the program opens stays loaded until the program ends. The leak
 * checker runs at the end, and a library unloaded before then (Mesa's graphics
 * driver, which its GLX library closes with the display) takes away the data
 * that still points at its blocks and the names of its frames: its once-made
 * blocks would be reported as leaks, in frames no suppression can name. */
#include <dlfcn.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
