// Interleaving of a JPEG tile's three decoded component planes into pixels,
// the second and third planes replicated up to the first one's size as
// libjpeg's own upsampling does when it does not smooth.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace fpx {

// One row of w pixels: p0 holds w samples, p1 and p2 w / hf (hf 1 or 2).
// Byte k of each pixel comes from plane ord[k].
void interleave3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint32_t hf, size_t w,
                 const uint32_t ord[3], uint8_t* out);

}  // namespace fpx
