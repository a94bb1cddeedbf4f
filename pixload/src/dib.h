// Building the PackedDib that a load hands out, and the fitted size it gets.
#pragma once
#include <stdint.h>

#include "dibrecords.h"
#include "handlebank.h"
#include "pixels.h"
#include "rows.h"

namespace pixload {

// The box a request asks for; 0 x 0 (no fitting) for a null request.
struct Box {
  int width = 0;
  int height = 0;
};
Box BoxOf(const DibLoadRequest* request);

// The size a width x height picture gets in the box, or false when it comes
// out empty or too large for a PackedDib of the given bit count.
bool FittedSize(int64_t width, int64_t height, Box box, int bitCount, int* fitWidth, int* fitHeight);

// Bytes of a PackedDib: header, palette, rows; 0 when over DIB_MAX_BYTES.
uint64_t PackedDibBytes(int64_t width, int64_t height, int bitCount, int clrUsed);

// A new unlocked PackedDib of fitWidth x fitHeight fitted from src (1 channel:
// 8 bits with a grey palette; 3 or 4: 24 bits, alpha composed over white).
// With an orientation other than 1 (see orient.h), fitWidth x fitHeight is
// the size as shown: src is fitted into it (axes swapped for 5 to 8) and the
// fitted picture turned. 0 on failure, a row src could not give included.
MemHandle BuildPackedDib(RowSource& src, int fitWidth, int fitHeight, int orientation = 1);
MemHandle BuildPackedDib(Pixels& src, int fitWidth, int fitHeight, int orientation = 1);

// The size as shown of a width x height picture stored under orientation.
void ShownSize(int64_t width, int64_t height, int orientation, int64_t* shownWidth, int64_t* shownHeight);

// Writes the information record when there is one.
void FillInfo(DibImageInfo* info, uint32_t width, uint32_t height, int bitCount, int frames);

}  // namespace pixload
