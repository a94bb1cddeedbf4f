// Orientation from EXIF blocks and JPEG markers. Every offset is checked
// against the block; anything damaged gives 1 (rows as stored).
#include "exif.h"

#include <string.h>

namespace imgcodecs {

namespace {

constexpr uint16_t kOrientationTag = 274;

struct Block {
  const uint8_t* p;
  size_t size;
  bool big;
  bool Has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
  unsigned U16(size_t at) const { return big ? unsigned(p[at] << 8 | p[at + 1]) : unsigned(p[at] | p[at + 1] << 8); }
  uint32_t U32(size_t at) const {
    return big ? uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3]
               : uint32_t(p[at + 3]) << 24 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 1]) << 8 | p[at];
  }
};

int Valid(uint32_t v) { return v >= 1 && v <= 8 ? int(v) : 1; }

}  // namespace

int TiffBlockOrientation(const uint8_t* data, size_t size) {
  if (!data || size < 8) return 1;
  Block b{data, size, false};
  if (data[0] == 'M' && data[1] == 'M') b.big = true;
  else if (!(data[0] == 'I' && data[1] == 'I')) return 1;
  if (b.U16(2) != 42) return 1;
  const uint32_t ifd = b.U32(4);
  if (!b.Has(ifd, 2)) return 1;
  const unsigned entries = b.U16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    const uint64_t e = uint64_t(ifd) + 2 + uint64_t(i) * 12;
    if (!b.Has(e, 12)) return 1;
    if (b.U16(size_t(e)) != kOrientationTag) continue;
    const unsigned type = b.U16(size_t(e) + 2);
    if (b.U32(size_t(e) + 4) == 0) return 1;
    // SHORT as written; LONG and BYTE from careless writers. The value
    // lies in the entry's first bytes.
    if (type == 3) return Valid(b.U16(size_t(e) + 8));
    if (type == 4) return Valid(b.U32(size_t(e) + 8));
    if (type == 1) return Valid(data[e + 8]);
    return 1;
  }
  return 1;
}

int JpegExifOrientation(const uint8_t* data, size_t size) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 1;
  size_t pos = 2;
  for (;;) {
    if (pos >= size || data[pos] != 0xFF) return 1;
    while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return 1;
    const uint8_t marker = data[pos++];
    if (marker == 0xD9 || marker == 0xDA) return 1;  // end of image, first scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (size - pos < 2) return 1;
    const size_t length = size_t(data[pos]) << 8 | data[pos + 1];
    if (length < 2 || length > size - pos) return 1;
    const uint8_t* payload = data + pos + 2;
    const size_t n = length - 2;
    if (marker == 0xE1 && n >= 6 && memcmp(payload, "Exif\0\0", 6) == 0)
      return TiffBlockOrientation(payload + 6, n - 6);
    pos += length;
  }
}

}  // namespace imgcodecs
