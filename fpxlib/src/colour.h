// Colour conversion of decoded pixels to the colours a read asks for.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace fpx {

// n pixels of PhotoYCC (Y, C1, C2 at src[ch[0..2]], pixels `stride` bytes
// apart) to 8-bit R, G, B written at r, g and b, pixels `col` bytes apart.
void photoycc_to_rgb(const uint8_t* src, size_t stride, const uint32_t ch[3], size_t n, uint8_t* r,
                     uint8_t* g, uint8_t* b, ptrdiff_t col);

// n pixels of three bytes with the first and third swapped (R, G, B to
// B, G, R); src and dst are the same buffer or do not overlap.
void swap_rb(const uint8_t* src, uint8_t* dst, size_t n);

// The grey shown for a PhotoYCC luminance value stored without its chroma
// channels: the colour of (y, neutral C1, neutral C2), whose R, G and B agree.
uint8_t photoycc_grey(uint8_t y);

// Luminance of 8-bit R, G, B (ITU-R BT.601 weights, rounded).
inline uint8_t luma(unsigned r, unsigned g, unsigned b) {
  return uint8_t((r * 19595u + g * 38470u + b * 7471u + 32768u) >> 16);
}

}  // namespace fpx
