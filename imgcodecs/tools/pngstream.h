// The zlib stream of a plain PNG (its IDAT chunks' data, one after the
// other) and the layout its inflated bytes have, for the benchmarks that
// time inflating it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

struct PngStream {
  std::vector<uint8_t> idat;     // the zlib stream
  size_t rowBytes = 0, rows = 0;  // filter byte included; 0 for interlaced pictures
};

inline uint32_t PngBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// False when the file is not a PNG or has no picture data.
inline bool ReadPngStream(const std::vector<uint8_t>& b, PngStream& png) {
  if (b.size() < 8 || memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  for (size_t p = 8; p + 12 <= b.size();) {
    const size_t len = PngBe32(&b[p]);
    if (len > b.size() - p - 12) return false;
    const uint8_t* type = &b[p + 4];
    const uint8_t* data = &b[p + 8];
    if (memcmp(type, "IHDR", 4) == 0 && len >= 13) {
      static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
      if (data[9] <= 6 && data[12] == 0) {
        const uint64_t bits = uint64_t(PngBe32(data)) * channels[data[9]] * data[8];
        png.rowBytes = size_t((bits + 7) / 8 + 1);
        png.rows = PngBe32(data + 4);
      }
    } else if (memcmp(type, "IDAT", 4) == 0) {
      png.idat.insert(png.idat.end(), data, data + len);
    }
    p += 12 + len;
  }
  return !png.idat.empty();
}
