// Undoing PNG's per-row filters in place: row holds the filtered bytes of one
// row (n bytes), prev the previous row already unfiltered (zeros above the
// first row of a pass), bpp the bytes per complete pixel (1 for depths below
// 8). The filters of 3 to 8 bytes a pixel run in SSE2 on x86 processors
// that have it (every x86_64; 32-bit ones are asked at load), else in plain C.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace imgcodecs {

// False for a filter type other than 0..4 (row left as it was).
bool Unfilter(unsigned type, uint8_t* row, const uint8_t* prev, size_t n, unsigned bpp);

// Two consecutive Paeth-filtered rows: row over prev, then next over row.
// Faster than one after the other where the pixels are 3 or 4 bytes: each
// row's pixels wait on their left neighbours, and the two rows' waits overlap.
void UnfilterPaethPair(uint8_t* row, uint8_t* next, const uint8_t* prev, size_t n, unsigned bpp);

}  // namespace imgcodecs
