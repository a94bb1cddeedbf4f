// Checks on what a helper process hands back, read as untrusted bytes.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace pixload {

// The bytes of the PackedDib at the start of data (available bytes): a
// 40-byte header, bottom-up, uncompressed, 8 bits with at most 256 palette
// entries or 24 bits without, no wider than maxWidth nor taller than
// maxHeight (0: no limit), all within available. 0 when it is not one.
size_t CheckedDibBytes(const uint8_t* data, size_t available, int maxWidth, int maxHeight);

// The bytes of count frames of width x height (each a 4-byte delay and
// 24-bit rows) when they lie within available and the box; 0 otherwise.
size_t CheckedFramesBytes(uint32_t count, int32_t width, int32_t height, size_t available, int maxWidth,
                          int maxHeight);

}  // namespace pixload
