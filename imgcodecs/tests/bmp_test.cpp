// BMP files whose bfOffBits points short of where their own headers put the
// pixels (into the colour table, as some writers give it), beside a file
// whose table really is shorter than its bit count says.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imgrows.h"

using imgcodecs::CodecStatus;
using imgcodecs::RowDecoder;

namespace {

using Bytes = std::vector<uint8_t>;

void Le16(Bytes& b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Le32(Bytes& b, uint32_t v) { Le16(b, v & 0xFFFF), Le16(b, v >> 16); }

// A bottom-up BMP with a 40-byte header: table (BGRX entries) then rows.
Bytes Bmp(int w, int h, int bits, uint32_t clrUsed, const Bytes& table, const Bytes& rows, uint32_t offBits) {
  Bytes f = {'B', 'M'};
  Le32(f, uint32_t(54 + table.size() + rows.size()));
  Le32(f, 0);
  Le32(f, offBits);
  Le32(f, 40);
  Le32(f, uint32_t(w));
  Le32(f, uint32_t(h));
  Le16(f, 1);
  Le16(f, unsigned(bits));
  Le32(f, 0);
  Le32(f, uint32_t(rows.size()));
  Le32(f, 2835);
  Le32(f, 2835);
  Le32(f, clrUsed);
  Le32(f, 0);
  f.insert(f.end(), table.begin(), table.end());
  f.insert(f.end(), rows.begin(), rows.end());
  return f;
}

// Top row first, RGB.
Bytes ReadAll(const Bytes& file) {
  std::unique_ptr<RowDecoder> rows;
  if (imgcodecs::OpenBmpRows(file.data(), file.size(), rows) != CodecStatus::Ok) return {};
  const size_t stride = size_t(rows->width) * size_t(rows->channels);
  Bytes out(stride * size_t(rows->height));
  for (int k = 0; k < rows->height; ++k) {
    const int y = rows->bottomUp ? rows->height - 1 - k : k;
    if (rows->ReadRow(uint32_t(y), out.data() + stride * size_t(y)) != CodecStatus::Ok) return {};
  }
  return out;
}

// Entries 0..n-1: index i is (i, 2i, 3i) low bytes in RGB; entry 1 red.
Bytes Palette(unsigned n) {
  Bytes t;
  for (unsigned i = 0; i < n; ++i) t.insert(t.end(), {uint8_t(3 * i), uint8_t(2 * i), uint8_t(i), 0});
  t[4] = 0, t[5] = 0, t[6] = 255;
  return t;
}

TEST(Bmp, PixelOffsetInsideTheColourTable) {
  // 2 x 2, 8 bits: rows (bottom first) [1, 2] [3, 1], padded to 4 bytes.
  const Bytes rows = {1, 2, 0, 0, 3, 1, 0, 0};
  const Bytes expected = {3, 6, 9, 255, 0, 0, 255, 0, 0, 2, 4, 6};  // top row first
  struct Case {
    const char* what;
    uint32_t clrUsed;
    unsigned entries;
    uint32_t offBits;
  } cases[] = {
      {"as written", 0, 256, 54 + 1024},
      {"the table's start", 0, 256, 54},
      {"inside the table", 0, 256, 54 + 400},
      {"inside the header", 0, 256, 20},
      {"clrUsed 4, table's start", 4, 4, 54},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(Bmp(2, 2, 8, c.clrUsed, Palette(c.entries), rows, c.offBits)), expected) << c.what;
  // 24 bits, bfOffBits inside the header: 2 x 1, blue then green.
  EXPECT_EQ(ReadAll(Bmp(2, 1, 24, 0, {}, {255, 0, 0, 0, 255, 0, 0, 0}, 40)), (Bytes{0, 0, 255, 0, 255, 0}));
  // A table shorter than 8 bits say, with the pixels right after it as
  // bfOffBits says (the file holds no room for a full table): kept.
  EXPECT_EQ(ReadAll(Bmp(2, 2, 8, 0, Palette(4), rows, 54 + 16)), expected);
}

}  // namespace
