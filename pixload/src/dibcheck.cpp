#include "dibcheck.h"

#include <string.h>

#include "dibrecords.h"

namespace pixload {

namespace {

bool SizeFits(int64_t width, int64_t height, int maxWidth, int maxHeight) {
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  if (maxWidth > 0 && width > maxWidth) return false;
  if (maxHeight > 0 && height > maxHeight) return false;
  return true;
}

}  // namespace

size_t CheckedDibBytes(const uint8_t* data, size_t available, int maxWidth, int maxHeight) {
  if (!data || available < DIB_HEADER_SIZE) return 0;
  DibHeader h;
  memcpy(&h, data, sizeof h);
  if (h.biSize != DIB_HEADER_SIZE || h.biPlanes != 1 || h.biCompression != 0) return 0;
  if (!SizeFits(h.biWidth, h.biHeight, maxWidth, maxHeight)) return 0;
  if (!(h.biBitCount == 8 && h.biClrUsed >= 1 && h.biClrUsed <= 256) && !(h.biBitCount == 24 && h.biClrUsed == 0))
    return 0;
  const uint64_t bytes =
      DIB_HEADER_SIZE + 4 * uint64_t(h.biClrUsed) + uint64_t(DibRowStride(h.biWidth, h.biBitCount)) * uint64_t(h.biHeight);
  return bytes <= available ? size_t(bytes) : 0;
}

size_t CheckedFramesBytes(uint32_t count, int32_t width, int32_t height, size_t available, int maxWidth,
                          int maxHeight) {
  if (count == 0 || !SizeFits(width, height, maxWidth, maxHeight)) return 0;
  const uint64_t frame = 4 + uint64_t(DibRowStride(width, 24)) * uint64_t(height);
  if (frame == 0 || uint64_t(count) > available / frame) return 0;
  return size_t(frame * count);
}

}  // namespace pixload
