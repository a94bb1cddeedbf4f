// The row decoders against the whole-picture decoders (TGA, PCX, SGI, PSD)
// and against stb_image (BMP, GIF): the same pixels for every row, whether
// all rows or a sparse set are asked; the same refusals of truncated files.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "imgrows.h"
#include "testutil.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

using imgcodecs::CodecStatus;
using imgcodecs::Image;
using imgcodecs::RowDecoder;
using testutil::ReadRows;

namespace {

// Forwards to OpenGifRows unchanged; used as the open function of the GIF cases below.
CodecStatus OpenGif(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out) {
  return imgcodecs::OpenGifRows(data, size, out);
}

// Size or channel mismatches end the comparison, since the row offsets would then be wrong; a
// fileBitCount mismatch only reports.
void ExpectSameRows(const Image& whole, const Image& rows, int step, const std::string& what) {
  ASSERT_EQ(rows.width, whole.width) << what;
  ASSERT_EQ(rows.height, whole.height) << what;
  ASSERT_EQ(rows.channels, whole.channels) << what;
  EXPECT_EQ(rows.fileBitCount, whole.fileBitCount) << what;
  const size_t stride = size_t(whole.width) * size_t(whole.channels);
  // Only rows 0, step, 2·step and so on are compared: step 3 on 10 rows checks 0, 3, 6 and 9.
  for (int y = 0; y < whole.height; y += step)
    ASSERT_EQ(memcmp(rows.pixels.data() + stride * y, whole.pixels.data() + stride * y, stride), 0)
        << what << " row " << y;
}

// A format that has both a whole-picture decoder and a row decoder; each variant string makes one
// test file.
struct Format {
  const char* ext;
  imgcodecs::DecodeFn decode;
  imgcodecs::OpenRowsFn open;
  std::vector<const char*> variants;  // convert options
};

// For each variant, ImageMagick writes the pattern in that format. The whole-picture decode is the
// reference for row reads at steps 1, 3 and 7 and for the truncated-file checks.
TEST(Rows, SameRowsAsTheWholePictureDecoders) {
  REQUIRE_CONVERT();
  const std::vector<Format> formats = {
      {"tga", imgcodecs::DecodeTga, imgcodecs::OpenTgaRows,
       {"-compress None", "-compress RLE", "-orient TopLeft -compress RLE", "-orient TopLeft -compress None",
        "-type Palette -compress RLE", "-type Palette -compress None", "-type Grayscale -compress RLE",
        "-alpha set -channel A -fx 'i/w' +channel -compress RLE", "-flop -orient TopRight -compress None"}},
      {"pcx", imgcodecs::DecodePcx, imgcodecs::OpenPcxRows,
       {"", "-type Palette", "-type Grayscale", "-alpha set -channel A -fx 'j/h' +channel", "-colors 16",
        "-monochrome"}},
      {"sgi", imgcodecs::DecodeSgi, imgcodecs::OpenSgiRows,
       {"-compress RLE", "-compress None", "-depth 16", "-depth 16 -compress None", "-type Grayscale",
        "-alpha set -channel A -fx 'i/w' +channel", "-type GrayscaleAlpha -compress None"}},
      {"psd", imgcodecs::DecodePsd, imgcodecs::OpenPsdRows,
       {"-compress RLE", "-compress None", "-depth 16", "-type Palette", "-colorspace CMYK",
        "-type Grayscale -alpha set", "-alpha set -compress None", "-monochrome"}},
  };
  const std::string src = testutil::PatternPpm();
  for (const Format& f : formats) {
    for (const char* args : f.variants) {
      const std::string what = std::string(f.ext) + " " + args;
      const std::string path = testutil::TempPath(std::string("rows.") + f.ext);
      // Convert is given format:path, so f.ext chooses the output format.
      ASSERT_TRUE(testutil::Convert(src + " " + args + " " + f.ext + ":" + path)) << what;
      const std::vector<uint8_t> file = testutil::ReadFile(path);
      Image whole;
      ASSERT_EQ(f.decode(file.data(), file.size(), whole, nullptr), CodecStatus::Ok) << what;
      for (int step : {1, 3, 7}) {
        Image rows;
        // A fresh Image for each step, so rows left over from an earlier step cannot match.
        ASSERT_EQ(ReadRows(f.open, file, step, rows), CodecStatus::Ok) << what << " step " << step;
        ExpectSameRows(whole, rows, step, what);
      }
      // Every prefix the whole decoder refuses, the row decoder refuses too
      // (when all rows are read, or only some and then finished).
      for (size_t n = 0; n < file.size(); n += 1 + n / 16) {
        const std::vector<uint8_t> part(file.begin(), file.begin() + long(n));
        Image a, b, c;
        const bool wholeOk = f.decode(part.data(), part.size(), a, nullptr) == CodecStatus::Ok;
        // Only Ok or not-Ok is compared, not which failure status each decoder gives.
        EXPECT_EQ(ReadRows(f.open, part, 1, b) == CodecStatus::Ok, wholeOk) << what << " prefix " << n;
        EXPECT_EQ(ReadRows(f.open, part, 5, c) == CodecStatus::Ok, wholeOk) << what << " prefix " << n;
      }
    }
  }
}

// stb_image's decode as RGBA.
std::vector<uint8_t> StbRgba(const std::vector<uint8_t>& file, int& w, int& h) {
  int n = 0;
  // Four channels are requested, so p holds w * h * 4 bytes whatever the file's own channel count
  // n.
  uint8_t* p = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
  // An empty result means refusal; the caller asserts against it.
  if (!p) return {};
  std::vector<uint8_t> v(p, p + size_t(w) * size_t(h) * 4);
  // The copy lets stb's buffer be freed at once.
  stbi_image_free(p);
  return v;
}

// BMP and GIF files written by ImageMagick are read row by row and compared, as RGBA, with
// stb_image. bits is the fileBitCount each file must report.
TEST(Rows, BmpAndGifAsStbImageDecodesThem) {
  REQUIRE_CONVERT();
  struct Case {
    const char* ext;
    const char* args;
    imgcodecs::OpenRowsFn open;
    int bits;
  };
  const Case cases[] = {
      {"bmp", "-type TrueColor BMP3", imgcodecs::OpenBmpRows, 24},
      {"bmp", "-type Palette -compress None BMP3", imgcodecs::OpenBmpRows, 8},
      {"bmp", "-colors 16 -compress None BMP3", imgcodecs::OpenBmpRows, 4},
      {"bmp", "-monochrome BMP3", imgcodecs::OpenBmpRows, 1},
      {"bmp", "-flip -orient TopLeft BMP3", imgcodecs::OpenBmpRows, 24},
      {"bmp", "-alpha set -channel A -fx 'i/w' +channel -define bmp:format=bmp4 BMP", imgcodecs::OpenBmpRows, 32},
      {"bmp", "-define bmp:subtype=RGB565 BMP", imgcodecs::OpenBmpRows, 16},
      {"bmp", "-define bmp:subtype=RGB555 BMP", imgcodecs::OpenBmpRows, 16},
      {"gif", "GIF", OpenGif, 8},
      {"gif", "-interlace GIF GIF", OpenGif, 8},
      {"gif", "-transparent '#000000' GIF", OpenGif, 8},
      {"gif", "-colors 2 GIF", OpenGif, 8},
  };
  const std::string src = testutil::PatternPpm();
  for (const Case& c : cases) {
    const std::string what = std::string(c.ext) + " " + c.args;
    const std::string path = testutil::TempPath(std::string("rows.") + c.ext);
    std::string args = c.args;
    // The last word of args is convert's output format and the rest are options: "-colors 2 GIF"
    // gives format GIF and options "-colors 2". With no space, npos + 1 wraps to 0, so "GIF" is
    // the format and the options are empty.
    const std::string format = args.substr(args.rfind(' ') + 1);
    args = args.substr(0, args.rfind(' ') == std::string::npos ? 0 : args.rfind(' '));
    ASSERT_TRUE(testutil::Convert(src + " " + args + " " + format + ":" + path)) << what;
    const std::vector<uint8_t> file = testutil::ReadFile(path);
    int w = 0, h = 0;
    const std::vector<uint8_t> ref = StbRgba(file, w, h);
    ASSERT_FALSE(ref.empty()) << what;
    // Steps 1 and 4; only rows at multiples of the step are compared.
    for (int step : {1, 4}) {
      Image rows;
      ASSERT_EQ(ReadRows(c.open, file, step, rows), CodecStatus::Ok) << what;
      ASSERT_EQ(rows.width, w) << what;
      ASSERT_EQ(rows.height, h) << what;
      EXPECT_EQ(rows.fileBitCount, c.bits) << what;
      const std::vector<uint8_t> got = testutil::ToRgba(rows);
      for (int y = 0; y < h; y += step)
        for (int x = 0; x < w; ++x) {
          const uint8_t* a = got.data() + (size_t(y) * w + x) * 4;
          const uint8_t* b = ref.data() + (size_t(y) * w + x) * 4;
          // Alpha must match exactly before colour is compared.
          ASSERT_EQ(a[3], b[3]) << what << " alpha at " << x << "," << y;
          if (a[3] == 0) continue;  // clear pixels show the background whatever their colour
          ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << what << " at " << x << "," << y;
        }
    }
    // Truncated files are refused.
    for (size_t n = 0; n + 16 < file.size(); n += 1 + n / 8) {
      const std::vector<uint8_t> part(file.begin(), file.begin() + long(n));
      Image rows;
      EXPECT_NE(ReadRows(c.open, part, 3, rows), CodecStatus::Ok) << what << " prefix " << n;
    }
  }
}

// Run-length BMPs (which stb_image does not read) against ImageMagick.
TEST(Rows, RunLengthBmpAsImageMagickDecodesIt) {
  REQUIRE_CONVERT();
  for (const char* args : {"-type Palette", "-colors 16", "-type Palette -flop"}) {
    const std::string path = testutil::TempPath("rle.bmp");
    ASSERT_TRUE(testutil::Convert(testutil::PatternPpm() + " " + args + " -compress RLE BMP3:" + path)) << args;
    const std::vector<uint8_t> file = testutil::ReadFile(path);
    // Byte 30 is the compression field of the BMP info header. If it is zero, ImageMagick wrote
    // the file uncompressed and the case would not test run-length data.
    ASSERT_NE(file[30], 0) << args << ": not run-length";
    // ImageMagick's own RGBA decode of the same file is the reference.
    const std::vector<uint8_t> ref = testutil::ReferenceRgba(path);
    for (int step : {1, 3}) {
      Image rows;
      ASSERT_EQ(ReadRows(imgcodecs::OpenBmpRows, file, step, rows), CodecStatus::Ok) << args;
      const std::vector<uint8_t> got = testutil::ToRgba(rows);
      // A size mismatch ends the case before any row offsets are used.
      ASSERT_EQ(got.size(), ref.size()) << args;
      const size_t stride = size_t(rows.width) * 4;
      for (int y = 0; y < rows.height; y += step)
        ASSERT_EQ(memcmp(got.data() + stride * y, ref.data() + stride * y, stride), 0) << args << " row " << y;
    }
    // Every prefix up to two bytes short of the file must be refused.
    for (size_t n = 0; n + 2 < file.size(); n += 1 + n / 8) {
      const std::vector<uint8_t> part(file.begin(), file.begin() + long(n));
      Image rows;
      EXPECT_NE(ReadRows(imgcodecs::OpenBmpRows, part, 3, rows), CodecStatus::Ok) << args << " prefix " << n;
    }
  }
}

// TIFF (no whole-picture decoder here) against ImageMagick; byte for byte
// against WIC in the image library's tests.
TEST(Rows, TiffAsImageMagickDecodesIt) {
  REQUIRE_CONVERT();
  for (const char* args :
       {"-compress None", "-compress LZW", "-compress RLE", "-compress LZW -define tiff:tile-geometry=16x16",
        "-compress None -define tiff:tile-geometry=32x16", "-compress LZW -define tiff:endian=msb",
        "-type Grayscale -compress LZW", "-type Palette -compress LZW", "-colors 16 -type Palette",
        "-monochrome -compress None", "-depth 16 -compress None", "-depth 16 -define tiff:endian=msb",
        "-alpha set -channel A -fx 'i/w' +channel -compress LZW", "-define tiff:rows-per-strip=3 -compress LZW"}) {
    const std::string path = testutil::TempPath("rows.tif");
    // Each option set gives one TIFF: strips or tiles, both byte orders, palette, 1-bit and 16-bit
    // samples, and alpha.
    ASSERT_TRUE(testutil::Convert(testutil::PatternPpm() + " " + args + " TIFF:" + path)) << args;
    const std::vector<uint8_t> file = testutil::ReadFile(path);
    const std::vector<uint8_t> ref = testutil::ReferenceRgba(path);
    for (int step : {1, 3}) {
      Image rows;
      // Steps 1 and 3; the comparison below covers only the rows at multiples of the step.
      ASSERT_EQ(ReadRows(imgcodecs::OpenTiffRows, file, step, rows), CodecStatus::Ok) << args;
      const std::vector<uint8_t> got = testutil::ToRgba(rows);
      ASSERT_EQ(got.size(), ref.size()) << args;
      const size_t stride = size_t(rows.width) * 4;
      // Palette entries are 16 bits in the file: their high byte here (as
      // WIC takes them), rounded by ImageMagick; hence a difference of 1.
      for (int y = 0; y < rows.height; y += step)
        for (size_t i = 0; i < stride; ++i)
          ASSERT_LE(abs(int(got[stride * y + i]) - int(ref[stride * y + i])), 1) << args << " row " << y << " byte " << i;
    }
  }
}

// The row decoder only moves forward. After row 5 has been read, row 5 again, an earlier row and a
// row equal to height are all Malformed.
TEST(Rows, OutOfOrderRowsAreRefused) {
  const std::string path = testutil::TempPath("order.pcx");
  REQUIRE_CONVERT();
  ASSERT_TRUE(testutil::Convert(testutil::PatternPpm() + " pcx:" + path));
  const std::vector<uint8_t> file = testutil::ReadFile(path);
  std::unique_ptr<RowDecoder> rows;
  ASSERT_EQ(imgcodecs::OpenPcxRows(file.data(), file.size(), rows), CodecStatus::Ok);
  // Buffer for one row: width times channels bytes.
  std::vector<uint8_t> row(size_t(rows->width) * rows->channels);
  EXPECT_EQ(rows->ReadRow(5, row.data()), CodecStatus::Ok);
  EXPECT_EQ(rows->ReadRow(5, row.data()), CodecStatus::Malformed);
  EXPECT_EQ(rows->ReadRow(2, row.data()), CodecStatus::Malformed);
  // height itself is past the last row, since rows are numbered from 0.
  EXPECT_EQ(rows->ReadRow(uint32_t(rows->height), row.data()), CodecStatus::Malformed);
}

}  // namespace
