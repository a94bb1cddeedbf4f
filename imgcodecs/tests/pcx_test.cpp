#include <gtest/gtest.h>

#include <memory>

#include "imgcodecs.h"
#include "imgrows.h"
#include "testutil.h"

using imgcodecs::CodecStatus;
using imgcodecs::DecodePcx;
using imgcodecs::Image;

TEST(Pcx, MatchesImageMagickForEachVariant) {
  REQUIRE_CONVERT();
  // The pattern is 37 pixels wide: odd, so lines carry a padding byte.
  testutil::CheckVariants(DecodePcx, "pcx",
                          {
                              {"24-bit, 3 planes", "", 24, 3},
                              {"8-bit with end palette", "-type Palette", 8, 3},
                              {"32-bit, 4 planes", "-alpha set -channel A -fx 'i/w' +channel", 32, 4},
                          });
}

namespace {
// A PCX header for width x height followed by body; palette fills the
// 16-entry header table.
std::vector<uint8_t> Pcx(int bits, int planes, int bytesPerLine, int width, int height, bool rle,
                         std::vector<uint8_t> body, std::vector<uint8_t> palette = {}) {
  std::vector<uint8_t> f(128, 0);
  f[0] = 0x0A; f[1] = 5; f[2] = rle; f[3] = static_cast<uint8_t>(bits);
  f[8] = static_cast<uint8_t>(width - 1); f[10] = static_cast<uint8_t>(height - 1);
  f[65] = static_cast<uint8_t>(planes); f[66] = static_cast<uint8_t>(bytesPerLine);
  for (size_t i = 0; i < palette.size() && i < 48; ++i) f[16 + i] = palette[i];
  f.insert(f.end(), body.begin(), body.end());
  return f;
}
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& file, CodecStatus expect = CodecStatus::Ok) {
  Image img;
  EXPECT_EQ(DecodePcx(file.data(), file.size(), img), expect);
  return img.pixels;
}
}  // namespace

TEST(Pcx, MonoWithBlankPaletteIsBlackAndWhite) {
  // 10 x 2, 2 bytes per line: 1010000011 / 0111111111.
  Image img;
  const auto f = Pcx(1, 1, 2, 10, 2, false, {0xA0, 0xC0, 0x7F, 0xC0});
  ASSERT_EQ(DecodePcx(f.data(), f.size(), img), CodecStatus::Ok);
  EXPECT_EQ(img.fileBitCount, 1);
  const char* expect = "1010000011" "0111111111";
  for (int i = 0; i < 20; ++i) EXPECT_EQ(img.pixels[i * 3], expect[i] == '1' ? 255 : 0) << i;
}

TEST(Pcx, FourPlaneEgaUsesHeaderPalette) {
  // 3 x 1 with indices 1, 2, 15: plane p holds bit p of each index.
  std::vector<uint8_t> palette(48, 0);
  palette[3] = 10; palette[4] = 20; palette[5] = 30;   // 1
  palette[6] = 40; palette[7] = 50; palette[8] = 60;   // 2
  palette[45] = 70; palette[46] = 80; palette[47] = 90;  // 15
  const auto f = Pcx(1, 4, 2, 3, 1, true,
                     {0xA0, 0, 0x60, 0, 0x20, 0, 0x20, 0xC1, 0},  // last plane ends with a run of 1
                     palette);
  Image img;
  ASSERT_EQ(DecodePcx(f.data(), f.size(), img), CodecStatus::Ok);
  EXPECT_EQ(img.fileBitCount, 4);
  EXPECT_EQ(img.pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

TEST(Pcx, RunsContinueAcrossLines) {
  // 2 x 2 grey-less 8-bit without end palette decodes as grey; one run of 4
  // covers both lines.
  EXPECT_EQ(Decoded(Pcx(8, 1, 2, 2, 2, true, {0xC4, 7})), (std::vector<uint8_t>{7, 7, 7, 7}));
}

TEST(Pcx, RejectsBadHeadersAndShortData) {
  Decoded(Pcx(8, 1, 1, 2, 2, true, {0xC4, 7}), CodecStatus::Malformed);   // line shorter than width
  Decoded(Pcx(8, 2, 2, 2, 2, true, {0xC8, 7}), CodecStatus::Unsupported);  // 16-bit, 2 planes
  Decoded(Pcx(3, 1, 2, 2, 2, true, {0xC4, 7}), CodecStatus::Unsupported);
  Decoded(Pcx(8, 1, 2, 2, 2, true, {0xC3, 7}), CodecStatus::Truncated);
  Decoded(Pcx(8, 1, 2, 2, 2, true, {0xC4}), CodecStatus::Truncated);     // run without its value
  auto bad = Pcx(8, 1, 2, 2, 2, true, {0xC4, 7});
  bad[0] = 0x0B;
  Decoded(bad, CodecStatus::Malformed);
}

// Run-length streams written every way the format allows (runs across lines,
// runs of one byte, zero-length runs, literals) decode to the same bytes
// whole and row by row, whichever rows are asked, and a stream cut short is
// refused both ways.
TEST(Pcx, EveryRunLengthStreamDecodesTheSameWholeAndByRows) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    uint32_t rng = seed * 2654435761u;
    auto next = [&](uint32_t n) {
      rng = rng * 1664525u + 1013904223u;
      return (rng >> 8) % n;
    };
    const int width = 20 + int(next(40)), height = 20 + int(next(20));
    // Grey lines (8-bit without the end palette): stretches of one value,
    // about half of them with both top bits set.
    std::vector<uint8_t> pixels;
    while (pixels.size() < size_t(width) * height) {
      const uint8_t v = uint8_t(next(2) ? 0xC0 + next(64) : next(0xC0));
      pixels.insert(pixels.end(), 1 + next(seed % 2 ? 4 : 90), v);
    }
    pixels.resize(size_t(width) * height);
    std::vector<uint8_t> body;
    for (size_t i = 0; i < pixels.size();) {
      if (next(12) == 0) body.insert(body.end(), {0xC0, uint8_t(next(256))});  // yields nothing
      size_t run = 1;
      while (i + run < pixels.size() && pixels[i + run] == pixels[i] && run < 63) ++run;
      run = 1 + next(uint32_t(run));
      if (run == 1 && pixels[i] < 0xC0 && next(4)) {
        body.push_back(pixels[i]);
      } else {
        body.push_back(uint8_t(0xC0 | run));
        body.push_back(pixels[i]);
      }
      i += run;
    }
    const auto file = Pcx(8, 1, width, width, height, true, body);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_EQ(Decoded(file), pixels);
    for (int step : {1, 2, 3, 5, 64}) {
      std::unique_ptr<imgcodecs::RowDecoder> rows;
      ASSERT_EQ(imgcodecs::OpenPcxRows(file.data(), file.size(), rows), CodecStatus::Ok);
      std::vector<uint8_t> row(static_cast<size_t>(width));
      for (int y = 0; y < height; y += step) {
        ASSERT_EQ(rows->ReadRow(uint32_t(y), row.data()), CodecStatus::Ok) << "row " << y;
        ASSERT_EQ(0, memcmp(row.data(), pixels.data() + size_t(y) * width, size_t(width))) << "step " << step << " row " << y;
      }
      EXPECT_EQ(rows->Finish(), CodecStatus::Ok) << "step " << step;
    }
    for (size_t n = 128; n < file.size(); n += 1 + next(7)) {
      const std::vector<uint8_t> part(file.begin(), file.begin() + long(n));
      Image img;
      EXPECT_NE(DecodePcx(part.data(), part.size(), img), CodecStatus::Ok) << "prefix " << n;
      std::unique_ptr<imgcodecs::RowDecoder> rows;
      if (imgcodecs::OpenPcxRows(part.data(), part.size(), rows) != CodecStatus::Ok) continue;
      std::vector<uint8_t> row(static_cast<size_t>(width));
      bool ok = true;
      for (int y = 0; y < height && ok; y += 4) ok = rows->ReadRow(uint32_t(y), row.data()) == CodecStatus::Ok;
      EXPECT_FALSE(ok && rows->Finish() == CodecStatus::Ok) << "prefix " << n;
    }
  }
}
