/*
 * Copies a picture into the layout its orientation shows by walking the source from a start
 * offset, with one byte step along each shown row and another down the shown rows; the eight cases
 * only pick the start and the two steps.
 */
#include "orient.h"

#include <string.h>

namespace pixload {

void OrientPixels(const uint8_t* src, int width, int height, int channels, ptrdiff_t srcStep, int orientation,
                  uint8_t* dstTop, ptrdiff_t dstStep) {
  if (width <= 0 || height <= 0 || channels <= 0) return;
  orientation = ValidOrientation(orientation);
  const ptrdiff_t ch = channels;
  // The stored pixel shown at (x, y) is at start + x * alongRow + y * alongCol.
  const ptrdiff_t right = ch, down = srcStep;
  const ptrdiff_t lastCol = ptrdiff_t(width - 1) * ch, lastRow = ptrdiff_t(height - 1) * srcStep;
  ptrdiff_t start = 0, alongRow = right, alongCol = down;
  switch (orientation) {
    case 1: break;
    case 2: start = lastCol, alongRow = -right, alongCol = down; break;
    case 3: start = lastCol + lastRow, alongRow = -right, alongCol = -down; break;
    case 4: start = lastRow, alongRow = right, alongCol = -down; break;
    case 5: start = 0, alongRow = down, alongCol = right; break;
    // For 6 with a 2x3 source, shown pixel (0,0) is the source's bottom-left, each shown row
    // climbs one source column, and the shown picture is 3 wide and 2 tall.
    case 6: start = lastRow, alongRow = -down, alongCol = right; break;
    case 7: start = lastRow + lastCol, alongRow = -down, alongCol = -right; break;
    case 8: start = lastCol, alongRow = down, alongCol = -right; break;
  }
  const int shownW = SwapsAxes(orientation) ? height : width;
  const int shownH = SwapsAxes(orientation) ? width : height;
  for (int y = 0; y < shownH; ++y) {
    const uint8_t* s = src + start + ptrdiff_t(y) * alongCol;
    uint8_t* d = dstTop + ptrdiff_t(y) * dstStep;
    // Orientations 1 and 4 read each shown row forward through adjacent source pixels, so a row is
    // one memcpy.
    if (alongRow == right) {
      memcpy(d, s, size_t(shownW) * size_t(ch));
      continue;
    }
    for (int x = 0; x < shownW; ++x, s += alongRow, d += ch)
      for (ptrdiff_t c = 0; c < ch; ++c) d[c] = s[c];
  }
}

}  // namespace pixload
