// GIF stills beyond what the common writers make: LZW minimum code sizes
// above 8, and pictures made of several image blocks with no delay between
// them (each block with a colour table of its own), composed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imgrows.h"

using imgcodecs::CodecStatus;
using imgcodecs::RowDecoder;

namespace {

using Bytes = std::vector<uint8_t>;

struct Block {
  unsigned left, top, width, height;
  Bytes table;                // RGB triples, a power of two of them; empty: the global table
  std::vector<unsigned> pixels;
  int minSize = 2;
  bool gce = true;
  unsigned delay = 0, disposal = 0;
  int transparent = -1;
  bool interlaced = false;
};

void Le16(Bytes& b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }

// Codes without compression: a clear code, every pixel as a literal, the
// end code; widths grow as the decoder's table does.
Bytes Lzw(const std::vector<unsigned>& pixels, int minSize) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](unsigned code, int width) {
    acc |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  const unsigned clear = 1u << minSize;
  int width = minSize + 1;
  unsigned next = clear + 2;
  put(clear, width);
  for (size_t i = 0; i < pixels.size(); ++i) {
    put(pixels[i], width);
    if (i > 0 && next < 4096 && ++next >= (1u << width) && width < 12) ++width;
  }
  put(clear + 1, width);
  if (bits) out.push_back(uint8_t(acc));
  return out;
}

int TableBits(size_t entries) {
  int n = 0;
  while ((2u << n) < entries) ++n;
  return n;
}

Bytes Gif(unsigned w, unsigned h, const Bytes& global, const std::vector<Block>& blocks) {
  Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(f, w);
  Le16(f, h);
  f.insert(f.end(), {uint8_t(global.empty() ? 0 : 0x80 | TableBits(global.size() / 3)), 0, 0});
  f.insert(f.end(), global.begin(), global.end());
  for (const Block& b : blocks) {
    if (b.gce)
      f.insert(f.end(), {0x21, 0xF9, 4, uint8_t(b.disposal << 2 | (b.transparent >= 0)), uint8_t(b.delay),
                         uint8_t(b.delay >> 8), uint8_t(b.transparent >= 0 ? b.transparent : 0), 0});
    f.push_back(0x2C);
    Le16(f, b.left);
    Le16(f, b.top);
    Le16(f, b.width);
    Le16(f, b.height);
    f.push_back(uint8_t((b.table.empty() ? 0 : 0x80 | TableBits(b.table.size() / 3)) | (b.interlaced ? 0x40 : 0)));
    f.insert(f.end(), b.table.begin(), b.table.end());
    f.push_back(uint8_t(b.minSize));
    const Bytes codes = Lzw(b.pixels, b.minSize);
    for (size_t i = 0; i < codes.size(); i += 255) {
      const size_t n = codes.size() - i < 255 ? codes.size() - i : 255;
      f.push_back(uint8_t(n));
      f.insert(f.end(), codes.begin() + long(i), codes.begin() + long(i + n));
    }
    f.push_back(0);
  }
  f.push_back(0x3B);
  return f;
}

// The rows wanted (all when empty) as RGBA; rows not read stay 0xEE.
CodecStatus Read(const Bytes& file, Bytes& rgba, int* frames = nullptr, std::vector<bool> wanted = {}) {
  std::unique_ptr<RowDecoder> rows;
  CodecStatus st = imgcodecs::OpenGifRows(file.data(), file.size(), rows, frames);
  if (st != CodecStatus::Ok) return st;
  const size_t stride = size_t(rows->width) * 4;
  rgba.assign(stride * size_t(rows->height), 0xEE);
  if (!wanted.empty()) rows->Plan(wanted);
  for (int y = 0; y < rows->height; ++y)
    if (wanted.empty() || wanted[size_t(y)]) {
      st = rows->ReadRow(uint32_t(y), rgba.data() + stride * size_t(y));
      if (st != CodecStatus::Ok) return st;
    }
  return rows->Finish();
}

const Bytes kRed = {255, 0, 0}, kGreen = {0, 255, 0}, kBlue = {0, 0, 255}, kGrey = {99, 99, 99};
Bytes Table(std::initializer_list<Bytes> colours) {
  Bytes t;
  for (const Bytes& c : colours) t.insert(t.end(), c.begin(), c.end());
  return t;
}
Bytes Px(const Bytes& rgb) { return {rgb[0], rgb[1], rgb[2], 255}; }
const Bytes kClear = {0, 0, 0, 0};
Bytes Row(std::initializer_list<Bytes> pixels) {
  Bytes r;
  for (const Bytes& p : pixels) r.insert(r.end(), p.begin(), p.end());
  return r;
}

TEST(Gif, MinimumCodeSizesUpTo11) {
  const Bytes global = Table({kRed, kGreen, kBlue, kGrey});
  const std::vector<unsigned> pixels = {0, 1, 2, 3, 3, 2, 1, 0};
  const Bytes expected = Row({Px(kRed), Px(kGreen), Px(kBlue), Px(kGrey), Px(kGrey), Px(kBlue), Px(kGreen), Px(kRed)});
  for (int minSize : {2, 8, 9, 11}) {
    Block b{0, 0, 4, 2, {}, pixels};
    b.minSize = minSize;
    Bytes rgba;
    ASSERT_EQ(Read(Gif(4, 2, global, {b}), rgba), CodecStatus::Ok) << minSize;
    EXPECT_EQ(rgba, expected) << minSize;
  }
  for (int minSize : {0, 12}) {
    Block b{0, 0, 4, 2, {}, pixels};
    b.minSize = minSize;
    Bytes rgba;
    EXPECT_EQ(Read(Gif(4, 2, global, {b}), rgba), CodecStatus::Malformed) << minSize;
  }
}

// Four 2 x 2 blocks on a 4 x 4 screen, each with a table of its own.
std::vector<Block> Quadrants() {
  return {
      {0, 0, 2, 2, Table({kRed, kGrey}), {0, 0, 0, 0}},
      {2, 0, 2, 2, Table({kGreen, kGrey}), {0, 0, 0, 0}},
      {0, 2, 2, 2, Table({kBlue, kGrey}), {0, 0, 0, 0}},
      {2, 2, 2, 2, Table({kGrey, kRed}), {0, 0, 0, 0}},
  };
}

TEST(Gif, BlocksWithoutDelayMakeOnePicture) {
  const Bytes all = Row({Px(kRed), Px(kRed), Px(kGreen), Px(kGreen), Px(kRed), Px(kRed), Px(kGreen), Px(kGreen),
                         Px(kBlue), Px(kBlue), Px(kGrey), Px(kGrey), Px(kBlue), Px(kBlue), Px(kGrey), Px(kGrey)});
  {  // Delay 0 throughout; the second block has no control extension at all.
    auto blocks = Quadrants();
    blocks[1].gce = false;
    Bytes rgba;
    int frames = 0;
    ASSERT_EQ(Read(Gif(4, 4, {}, blocks), rgba, &frames), CodecStatus::Ok);
    EXPECT_EQ(rgba, all);
    EXPECT_EQ(frames, 1);
    // Only some rows asked; the interlaced block keeps them too.
    blocks[3].interlaced = true;
    ASSERT_EQ(Read(Gif(4, 4, {}, blocks), rgba, nullptr, {false, true, false, true}), CodecStatus::Ok);
    const Bytes none(16, 0xEE);
    EXPECT_EQ(rgba, Row({none, Bytes(all.begin() + 16, all.begin() + 32), none, Bytes(all.begin() + 48, all.end())}));
  }
  {  // A delay after the second block: the first picture is the first two.
    auto blocks = Quadrants();
    blocks[1].delay = 10;
    Bytes rgba;
    int frames = 0;
    ASSERT_EQ(Read(Gif(4, 4, {}, blocks), rgba, &frames), CodecStatus::Ok);
    EXPECT_EQ(rgba, Row({Bytes(all.begin(), all.begin() + 32), kClear, kClear, kClear, kClear, kClear, kClear,
                         kClear, kClear}));
    EXPECT_EQ(frames, 2);
    // A delay after the first: that block alone, as an animation's first frame.
    blocks = Quadrants();
    blocks[0].delay = 10;
    blocks[2].delay = 10;
    ASSERT_EQ(Read(Gif(4, 4, {}, blocks), rgba, &frames), CodecStatus::Ok);
    EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 16), Row({Px(kRed), Px(kRed), kClear, kClear}));
    EXPECT_EQ(frames, 3);
  }
  {  // Transparency and disposal between the blocks: a red screen disposed of
     // to the background, then a block whose index 1 is transparent.
    Block red{0, 0, 4, 1, Table({kRed, kGrey}), {0, 0, 0, 0}};
    red.disposal = 2;
    Block half{0, 0, 4, 1, Table({kGreen, kGrey}), {0, 1, 0, 1}};
    half.transparent = 1;
    Block over{1, 0, 2, 1, Table({kBlue, kGrey}), {0, 0}};
    over.disposal = 3;  // restored before the next: leaves nothing
    Block last{3, 0, 1, 1, Table({kGrey, kGrey}), {0}};
    Bytes rgba;
    ASSERT_EQ(Read(Gif(4, 1, {}, {red, half, over, last}), rgba), CodecStatus::Ok);
    EXPECT_EQ(rgba, Row({Px(kGreen), kClear, Px(kGreen), Px(kGrey)}));
  }
}

TEST(Gif, DamagedLaterBlocks) {
  auto blocks = Quadrants();
  blocks[2].minSize = 12;  // refused: the picture ends before it
  Bytes rgba;
  ASSERT_EQ(Read(Gif(4, 4, {}, blocks), rgba), CodecStatus::Ok);
  EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 16), Row({Px(kRed), Px(kRed), Px(kGreen), Px(kGreen)}));
  EXPECT_EQ(Bytes(rgba.begin() + 32, rgba.begin() + 48), Row({kClear, kClear, kClear, kClear}));
  // Codes of a later block that end before its pixels do: refused, as for
  // the first block.
  blocks = Quadrants();
  blocks[1].pixels = {0};
  EXPECT_EQ(Read(Gif(4, 4, {}, blocks), rgba), CodecStatus::Truncated);
}

}  // namespace
