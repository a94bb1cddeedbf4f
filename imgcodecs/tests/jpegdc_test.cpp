// The DC road against libjpeg-turbo's 1/8 decode of the same files: written
// by ImageMagick for each sampling and size, and the same coefficients
// transcoded to other scan layouts and restart intervals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpegdc.h"
#include "jpegref.h"
#include "testutil.h"

namespace {

constexpr uint64_t kCap = uint64_t(64) << 20;

// Expects the DC road to take the file and to give libjpeg's picture.
void ExpectSameAsLibjpeg(const std::vector<uint8_t>& file, const std::string& what) {
  jpegref::Eighth ref;
  ASSERT_TRUE(jpegref::DecodeEighth(file.data(), file.size(), ref)) << what;
  imgcodecs::JpegDcPicture dc;
  const char* why = imgcodecs::DecodeJpegDc(file.data(), file.size(), dc, kCap);
  ASSERT_EQ(why, nullptr) << what << ": " << why;
  ASSERT_EQ(dc.width, ref.width) << what;
  ASSERT_EQ(dc.height, ref.height) << what;
  ASSERT_EQ(dc.channels, ref.channels) << what;
  size_t diff = 0;
  while (diff < ref.pixels.size() && dc.pixels[diff] == ref.pixels[diff]) ++diff;
  EXPECT_EQ(diff, ref.pixels.size()) << what << ": first differing byte";
}

std::string Make(const std::string& name, const std::string& size, const std::string& args) {
  const std::string path = testutil::TempPath(name + ".jpg");
  // Smooth colour with sharp edges and noise: DC values of every size.
  const std::string src = "-size " + size + " -seed 7 plasma:fractal -fill black -draw \"circle 20,20 26,30\" ";
  if (!testutil::Convert(src + args + " " + path)) return {};
  return path;
}

struct Case {
  const char* name;
  const char* size;
  const char* args;
};

const Case kTaken[] = {
    {"444", "203x157", "-interlace JPEG -sampling-factor 1x1 -quality 85"},
    {"422", "203x157", "-interlace JPEG -sampling-factor 2x1 -quality 85"},
    {"440", "157x203", "-interlace JPEG -sampling-factor 1x2 -quality 85"},
    {"411", "203x157", "-interlace JPEG -sampling-factor 4x1 -quality 70"},
    {"grey", "203x157", "-interlace JPEG -colorspace Gray -quality 85"},
    {"q100", "96x64", "-interlace JPEG -sampling-factor 1x1 -quality 100"},
    {"q5", "96x64", "-interlace JPEG -sampling-factor 2x1 -quality 5"},
    {"tiny", "1x1", "-interlace JPEG -sampling-factor 1x1"},
    {"odd", "9x17", "-interlace JPEG -sampling-factor 2x1"},
    {"exact", "64x32", "-interlace JPEG -sampling-factor 1x2"},
    {"greyodd", "75x41", "-interlace JPEG -colorspace Gray"},
    {"420", "203x157", "-interlace JPEG -sampling-factor 2x2 -quality 85"},
    {"420odd", "37x21", "-interlace JPEG -sampling-factor 2x2 -quality 60"},
    {"420q100", "96x64", "-interlace JPEG -sampling-factor 2x2 -quality 100"},
    {"420q5", "96x64", "-interlace JPEG -sampling-factor 2x2 -quality 5"},
};

TEST(JpegDc, EqualsLibjpegEighthForEachLayout) {
  REQUIRE_CONVERT();
  for (const Case& c : kTaken) {
    const std::string path = Make(c.name, c.size, c.args);
    ASSERT_FALSE(path.empty()) << c.name;
    const std::vector<uint8_t> file = testutil::ReadFile(path);
    ExpectSameAsLibjpeg(file, c.name);
    // Baseline (what jpegtran makes of it) holds the same coefficients:
    // libjpeg's 1/8 of it must match too, and the DC road refuses it.
    const std::vector<uint8_t> base = jpegref::Transcode(file, jpegref::Layout::Baseline);
    ASSERT_FALSE(base.empty()) << c.name;
    jpegref::Eighth a, b;
    ASSERT_TRUE(jpegref::DecodeEighth(file.data(), file.size(), a));
    ASSERT_TRUE(jpegref::DecodeEighth(base.data(), base.size(), b));
    EXPECT_EQ(a.pixels, b.pixels) << c.name;
    imgcodecs::JpegDcPicture dc;
    EXPECT_STREQ(imgcodecs::DecodeJpegDc(base.data(), base.size(), dc, kCap), "not progressive") << c.name;
    // Non-interleaved DC scans, refined bit by bit; restart intervals (in
    // interleaved and in single-component scans).
    const std::string name = c.name;
    ExpectSameAsLibjpeg(jpegref::Transcode(file, jpegref::Layout::SeparateDcScans), name + " separate");
    ExpectSameAsLibjpeg(jpegref::Transcode(file, jpegref::Layout::SeparateDcScans, 5), name + " separate rst5");
    ExpectSameAsLibjpeg(jpegref::Transcode(file, jpegref::Layout::Progressive, 1), name + " rst1");
    ExpectSameAsLibjpeg(jpegref::Transcode(file, jpegref::Layout::Progressive, 3), name + " rst3");
  }
}

// What the DC road leaves to libjpeg, and why.
TEST(JpegDc, RefusesWhatLibjpegMustDecode) {
  REQUIRE_CONVERT();
  const Case refused[] = {
      {"arithsource", "64x64", "-interlace JPEG -sampling-factor 2x2"},  // taken; its arithmetic transcode is not
      {"baseline", "64x64", "-interlace none"},
      {"cmyk", "64x64", "-interlace JPEG -colorspace CMYK"},
  };
  const char* reasons[] = {nullptr, "not progressive",
                           "neither grey nor three components"};
  for (size_t i = 0; i < sizeof(refused) / sizeof(refused[0]); ++i) {
    const std::string path = Make(refused[i].name, refused[i].size, refused[i].args);
    ASSERT_FALSE(path.empty()) << refused[i].name;
    const std::vector<uint8_t> file = testutil::ReadFile(path);
    imgcodecs::JpegDcPicture dc;
    EXPECT_STREQ(imgcodecs::DecodeJpegDc(file.data(), file.size(), dc, kCap), reasons[i]) << refused[i].name;
    if (i == 0) {
      const std::vector<uint8_t> arith = jpegref::Transcode(file, jpegref::Layout::Arithmetic);
      ASSERT_FALSE(arith.empty());
      EXPECT_STREQ(imgcodecs::DecodeJpegDc(arith.data(), arith.size(), dc, kCap), "arithmetic coding");
      // Without AC coefficients libjpeg smooths the DC between blocks.
      const std::vector<uint8_t> dcOnly = jpegref::Transcode(file, jpegref::Layout::DcOnly);
      ASSERT_FALSE(dcOnly.empty());
      EXPECT_STREQ(imgcodecs::DecodeJpegDc(dcOnly.data(), dcOnly.size(), dc, kCap), "low AC coefficients incomplete");
    }
  }
}

// Damage: a cut file (libjpeg refuses it for want of data), a restart marker
// out of order, the cap.
TEST(JpegDc, RefusesDamage) {
  REQUIRE_CONVERT();
  const std::string path = Make("damage", "203x157", "-interlace JPEG -sampling-factor 1x1");
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> file = jpegref::Transcode(testutil::ReadFile(path), jpegref::Layout::Progressive, 2);
  ASSERT_FALSE(file.empty());
  imgcodecs::JpegDcPicture dc;
  for (size_t cut = 0; cut < file.size(); cut += 1 + cut / 3) {
    const std::vector<uint8_t> part(file.begin(), file.begin() + ptrdiff_t(cut));
    EXPECT_NE(imgcodecs::DecodeJpegDc(part.data(), part.size(), dc, kCap), nullptr) << cut;
  }
  // The second restart marker of the first scan (DC) numbered wrong.
  std::vector<uint8_t> bad = file;
  size_t sos = 0;
  while (sos + 1 < bad.size() && !(bad[sos] == 0xFF && bad[sos + 1] == 0xDA)) ++sos;
  for (size_t i = sos; i + 1 < bad.size(); ++i)
    if (bad[i] == 0xFF && bad[i + 1] == 0xD1) {
      bad[i + 1] = 0xD3;
      break;
    }
  EXPECT_STREQ(imgcodecs::DecodeJpegDc(bad.data(), bad.size(), dc, kCap), "restart marker missing or out of order");
  EXPECT_STREQ(imgcodecs::DecodeJpegDc(file.data(), file.size(), dc, 203 * 157 - 1), "picture larger than the cap");
  EXPECT_EQ(imgcodecs::DecodeJpegDc(file.data(), file.size(), dc, 203 * 157), nullptr);
}

}  // namespace
