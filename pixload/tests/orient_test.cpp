// The eight turns of a fitted picture, on a 3 x 2 picture whose pixels are
// letters: each orientation's shown rows written out as a viewer shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orient.h"

namespace {

using pixload::OrientPixels;

// Rows of one-byte pixels, top first, joined by '/'.
std::string Shown(int orientation, int channels = 1) {
  const std::string stored[2] = {"ABC", "DEF"};
  std::vector<uint8_t> src;
  for (const std::string& row : stored)
    for (char c : row)
      for (int k = 0; k < channels; ++k) src.push_back(uint8_t(c + 32 * k));
  const bool swap = pixload::SwapsAxes(orientation);
  const int w = swap ? 2 : 3, h = swap ? 3 : 2;
  // Into a bottom-up buffer with padded rows, as into a DIB.
  const ptrdiff_t step = ptrdiff_t(w * channels + 3);
  std::vector<uint8_t> dst(size_t(step) * size_t(h), '#');
  OrientPixels(src.data(), 3, 2, channels, 3 * channels, orientation, dst.data() + step * (h - 1), -step);
  std::string out;
  for (int y = 0; y < h; ++y) {
    if (y) out += '/';
    const uint8_t* row = dst.data() + step * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      for (int k = 1; k < channels; ++k)
        if (row[x * channels + k] != row[x * channels] + 32 * k) return "channels mixed";
      out += char(row[x * channels]);
    }
    for (ptrdiff_t pad = w * channels; pad < step; ++pad)
      if (row[pad] != '#') return "padding written";
  }
  return out;
}

TEST(Orient, EightTurns) {
  const char* const expected[9] = {
      nullptr,
      "ABC/DEF",   // 1: as stored
      "CBA/FED",   // 2: mirrored left to right
      "FED/CBA",   // 3: half a turn
      "DEF/ABC",   // 4: mirrored top to bottom
      "AD/BE/CF",  // 5: rows become columns (transposed)
      "DA/EB/FC",  // 6: a quarter turn clockwise
      "FC/EB/DA",  // 7: transposed across the other diagonal
      "CF/BE/AD",  // 8: a quarter turn anticlockwise
  };
  for (int o = 1; o <= 8; ++o) {
    EXPECT_EQ(Shown(o), expected[o]) << o;
    EXPECT_EQ(Shown(o, 3), expected[o]) << o << " in 3 channels";
  }
  // Out of range: as stored.
  EXPECT_EQ(Shown(0), "ABC/DEF");
  EXPECT_EQ(Shown(9), "ABC/DEF");
}

TEST(Orient, SinglePixelAndSingleRow) {
  const uint8_t one[3] = {1, 2, 3};
  for (int o = 1; o <= 8; ++o) {
    uint8_t px[3] = {};
    OrientPixels(one, 1, 1, 3, 3, o, px, 3);
    EXPECT_EQ(px[0] + px[1] * 10 + px[2] * 100, 321) << o;
    // A row of three shown as a column for 5 to 8.
    uint8_t col[3] = {};
    OrientPixels(one, 3, 1, 1, 3, o, col, pixload::SwapsAxes(o) ? 1 : 3);
    const bool reversed = o == 2 || o == 3 || o == 7 || o == 8;
    EXPECT_EQ(col[0], reversed ? 3 : 1) << o;
    EXPECT_EQ(col[2], reversed ? 1 : 3) << o;
  }
}

}  // namespace
