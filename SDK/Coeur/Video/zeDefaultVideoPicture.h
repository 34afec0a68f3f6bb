#pragma once
// The built-in "No Video Input" picture (a run-length TGA compiled into the
// library) and the frame made from it, handed out for a capture index that has
// no capture.

#include <cstddef>
#include <cstdint>

namespace ZE {

struct zesImage;

// Decodes a TGA of image type 2 (raw) or 10 (run-length) with 24 or 32 bits
// per pixel into the holder as an owned picture, top row first, bytes as the
// file stores them (blue, green, red[, alpha]); format RGB32 for 32 bits, RGB24
// for 24. False for anything else or a truncated file.
bool decodeDefaultVideoPicture(const uint8_t* data, size_t size, zesImage& frame);
// The frame of the built-in picture (decoded on first use), stamped with the
// current tick at every call; field kind 3, frame number -1.
zesImage* defaultVideoFrame();
// Frees the decoded pixels (the next use decodes again).
void releaseDefaultVideoFrame();

}  // namespace ZE
