// Options of the address sanitizer for the test programs that load textures
// (read only by sanitizer builds). Ogre's image codec (Codec_STBI) frees the
// pixels that stb_image allocated with malloc through delete[]: a fault of the
// system's Ogre that every texture loaded from a file meets.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
