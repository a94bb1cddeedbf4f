// Turning a JPEG tile's three decoded component planes into pixels, the
// second and third planes replicated up to the first one's size as libjpeg's
// own upsampling does when it does not smooth: interleaved as they are, or
// converted from YCbCr with libjpeg's own integer arithmetic.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace fpx {

// One row of w pixels: p0 holds w samples, p1 and p2 w / hf (hf 1 or 2).
// Byte k of each pixel comes from plane ord[k].
void interleave3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint32_t hf, size_t w,
                 const uint32_t ord[3], uint8_t* out);

// Whether ycbcr_rows can run here (it needs AVX2).
bool ycbcr_row_available();
// A row of w pixels (w a multiple of 16) from luma y and chroma cb, cr at
// half the width, to R, G, B (B, G, R with bgr) in out exactly as libjpeg's
// YCbCr-to-RGB conversion gives them; and when y2 is not null, the row
// below from luma y2 and the same chroma, in out2.
void ycbcr_rows(const uint8_t* y, const uint8_t* y2, const uint8_t* cb, const uint8_t* cr, size_t w, bool bgr,
                uint8_t* out, uint8_t* out2);

}  // namespace fpx
