// Orientation from EXIF blocks, JPEG markers and the TIFF row decoder:
// hand-made blocks in both byte orders, damaged ones (which read as 1), and
// files that ImageMagick tags.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "exif.h"
#include "imgrows.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;  // value as it lies in the entry (SHORT in the first two bytes)
};

void Put16(Bytes& b, bool big, unsigned v) {
  if (big) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void Put32(Bytes& b, bool big, uint32_t v) {
  if (big) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// A TIFF-structured block: header, IFD0 at offset 8 with these entries.
Bytes Block(bool big, const std::vector<Entry>& entries) {
  Bytes b = big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  Put16(b, big, 42);
  Put32(b, big, 8);
  Put16(b, big, unsigned(entries.size()));
  for (const Entry& e : entries) {
    Put16(b, big, e.tag);
    Put16(b, big, e.type);
    Put32(b, big, e.count);
    if (e.type == 3) {
      Put16(b, big, e.value);
      Put16(b, big, 0);
    } else {
      Put32(b, big, e.value);
    }
  }
  Put32(b, big, 0);  // no next IFD
  return b;
}

Bytes Segment(uint8_t marker, const Bytes& payload) {
  Bytes s = {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

Bytes ExifPayload(const Bytes& block) {
  Bytes p = {'E', 'x', 'i', 'f', 0, 0};
  p.insert(p.end(), block.begin(), block.end());
  return p;
}

Bytes Jpeg(const std::vector<Bytes>& segments) {
  Bytes j = {0xFF, 0xD8};
  for (const Bytes& s : segments) j.insert(j.end(), s.begin(), s.end());
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

TEST(Exif, EveryValueInBothByteOrders) {
  for (bool big : {false, true})
    for (uint32_t v = 1; v <= 8; ++v) {
      // Among other entries, as cameras write them (make, model, resolution).
      const Bytes b = Block(big, {{271, 2, 4, 0}, {274, 3, 1, v}, {282, 5, 1, 0}});
      EXPECT_EQ(imgcodecs::TiffBlockOrientation(b.data(), b.size()), int(v)) << big << " " << v;
      const Bytes j = Jpeg({Segment(0xE0, {'J', 'F', 'I', 'F', 0}), Segment(0xE1, ExifPayload(b))});
      EXPECT_EQ(imgcodecs::JpegExifOrientation(j.data(), j.size()), int(v)) << big << " " << v;
    }
}

TEST(Exif, OddOrDamagedBlocksReadAsOne) {
  const Bytes good = Block(true, {{274, 3, 1, 6}});
  struct Case {
    const char* what;
    Bytes block;
    int expected;
  } cases[] = {
      {"a LONG value", Block(false, {{274, 4, 1, 8}}), 8},
      {"no orientation entry", Block(false, {{271, 2, 4, 0}}), 1},
      {"value 0", Block(false, {{274, 3, 1, 0}}), 1},
      {"value 9", Block(false, {{274, 3, 1, 9}}), 1},
      {"count 0", Block(false, {{274, 3, 0, 6}}), 1},
      {"a RATIONAL", Block(false, {{274, 5, 1, 6}}), 1},
      {"bad byte order", Bytes{'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}, 1},
      {"bad magic", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, 1},
      {"IFD past the end", Bytes{'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0xFF}, 1},
      {"entries cut short", Bytes(good.begin(), good.begin() + 8 + 2 + 11), 1},
      {"header only", Bytes(good.begin(), good.begin() + 8), 1},
      {"empty", Bytes(), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(imgcodecs::TiffBlockOrientation(c.block.data(), c.block.size()), c.expected) << c.what;
  // An entry count larger than the block holds: the entries that are there
  // are read, none past the end.
  Bytes many = good;
  many[8] = 0xFF;
  EXPECT_EQ(imgcodecs::TiffBlockOrientation(many.data(), many.size()), 6);
  many[11] = 0x13;  // the first entry's tag no longer 274
  EXPECT_EQ(imgcodecs::TiffBlockOrientation(many.data(), many.size()), 1);
}

TEST(Exif, JpegMarkerWalk) {
  const Bytes exif6 = Segment(0xE1, ExifPayload(Block(false, {{274, 3, 1, 6}})));
  const Bytes exif3 = Segment(0xE1, ExifPayload(Block(true, {{274, 3, 1, 3}})));
  const Bytes xmp = Segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/'});
  const Bytes sos = {0xFF, 0xDA, 0, 2};
  struct Case {
    const char* what;
    Bytes file;
    int expected;
  } cases[] = {
      {"XMP first, then EXIF", Jpeg({xmp, exif6}), 6},
      {"the first EXIF block counts", Jpeg({exif3, exif6}), 3},
      {"fill bytes before a marker", Jpeg({Bytes{0xFF, 0xFF}, exif6}), 6},
      {"EXIF after the first scan", Jpeg({sos, exif6}), 1},
      {"no EXIF", Jpeg({xmp}), 1},
      {"not a JPEG", Bytes(exif6.begin(), exif6.end()), 1},
      {"a segment longer than the file", Jpeg({Bytes{0xFF, 0xE0, 0xFF, 0xFF}, exif6}), 1},
      {"a length below 2", Jpeg({Bytes{0xFF, 0xE0, 0, 1}, exif6}), 1},
      {"bytes between segments", Jpeg({Bytes{0x00}, exif6}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(imgcodecs::JpegExifOrientation(c.file.data(), c.file.size()), c.expected) << c.what;
  // Every prefix of a tagged file reads 1 or the tag, never past the end.
  const Bytes whole = Jpeg({exif6});
  for (size_t n = 0; n < whole.size(); ++n) {
    const Bytes cut(whole.begin(), whole.begin() + n);
    const int o = imgcodecs::JpegExifOrientation(cut.data(), cut.size());
    EXPECT_TRUE(o == 1 || o == 6) << n;
  }
}

// ImageMagick's names of the eight orientations.
const char* const kOrientNames[9] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                     "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

// ImageMagick writes the TIFF tag; it writes EXIF only into a profile the
// picture already has, so the JPEG gets a camera's block spliced in after
// its SOI, ahead of the JFIF, tables and frame segments.
TEST(Exif, TaggedFiles) {
  REQUIRE_CONVERT();
  const std::string jpg = testutil::TempPath("orient.jpg");
  ASSERT_TRUE(testutil::Convert("-size 24x16 xc:red " + jpg));
  const Bytes plain = testutil::ReadFile(jpg);
  ASSERT_GT(plain.size(), 2u);
  EXPECT_EQ(imgcodecs::JpegExifOrientation(plain.data(), plain.size()), 1);
  for (int v = 1; v <= 8; ++v) {
    Bytes j(plain.begin(), plain.begin() + 2);
    const Bytes app1 = Segment(0xE1, ExifPayload(Block(v % 2 == 0, {{271, 2, 4, 0}, {274, 3, 1, uint32_t(v)}})));
    j.insert(j.end(), app1.begin(), app1.end());
    j.insert(j.end(), plain.begin() + 2, plain.end());
    EXPECT_EQ(imgcodecs::JpegExifOrientation(j.data(), j.size()), v) << v;

    const std::string tif = testutil::TempPath("orient" + std::to_string(v) + ".tif");
    ASSERT_TRUE(testutil::Convert("-size 24x16 xc:red -compress none -orient " + std::string(kOrientNames[v]) + " " + tif));
    const Bytes t = testutil::ReadFile(tif);
    std::unique_ptr<imgcodecs::RowDecoder> rows;
    ASSERT_EQ(imgcodecs::OpenTiffRows(t.data(), t.size(), rows), imgcodecs::CodecStatus::Ok) << v;
    EXPECT_EQ(rows->orientation, v);
    EXPECT_EQ(rows->width, 24);  // the rows as stored
  }
}

}  // namespace
