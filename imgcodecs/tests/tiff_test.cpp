// The TIFF row decoder against libtiff: files that ImageMagick writes in
// the kinds tools produce (Deflate, predictors, separate planes, CMYK, JPEG,
// tiles, 16 bits) and old-style LZW written here, each decoded by libtiff
// and by our rows, pixel for pixel; and the kinds it must refuse.
#include <gtest/gtest.h>
#include <string.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imgrows.h"
#include "testutil.h"

using imgcodecs::CodecStatus;
using imgcodecs::Image;

namespace {

// A 16-bit picture of w x h: smooth ramps with noise, as a PPM file.
std::string Source16(int w, int h) {
  // The name depends only on the size, so two calls with the same size rewrite the same file with
  // the same bytes.
  const std::string path = testutil::TempPath("tiff-src-" + std::to_string(w) + "x" + std::to_string(h) + ".ppm");
  // A maxval of 65535 makes each PPM sample two bytes, high byte first.
  const std::string head = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 65535\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // A linear congruential step, so the noise is the same on every run.
        seed = seed * 1664525u + 1013904223u;
        // seed >> 22 adds 0..1023 of noise to a ramp. Because c multiplies the y term, the
        // channels differ. & 0xFFFF wraps the sum to 16 bits. For example, x=1, y=0, c=0 gives
        // 1100 plus noise.
        const unsigned v = (unsigned(x * 1100 + y * 700 * c + c * 9000) + (seed >> 22)) & 0xFFFF;
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
      }
  testutil::WriteFile(path, bytes);
  return path;
}

// Swallows libtiff's messages, so failures show only through return values.
void Quiet(const char*, const char*, va_list) {}

// libtiff's samples of every row, interleaved, 16-bit ones to their high
// byte; empty when libtiff cannot read the file.
std::vector<uint8_t> LibtiffSamples(const std::string& path, int& w, int& h, int& spp) {
  TIFFSetWarningHandler(Quiet);
  TIFFSetErrorHandler(Quiet);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return {};
  uint32_t tw = 0, th = 0;
  // Preset to the TIFF defaults. TIFFGetFieldDefaulted also supplies the defaults for tags absent
  // from the file.
  uint16_t s = 1, bps = 8, planar = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &th);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &s);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  w = int(tw);
  h = int(th);
  spp = s;
  // Bytes per sample: 8 bits gives 1, and 16 bits gives 2.
  const size_t bytes = bps / 8;
  std::vector<uint8_t> out(size_t(w) * h * spp);
  // With separate planes, each plane holds one sample per pixel, so per is 1 and plane selects the
  // channel. Interleaved data is one plane carrying all spp samples.
  const int planes = planar == PLANARCONFIG_SEPARATE ? spp : 1, per = planes > 1 ? 1 : spp;
  // One plane's samples at (x, y) of a decoded chunk row into out.
  auto put = [&](const uint8_t* src, int plane, int x0, int y, int n) {
    // x0 + x < w drops the part of an edge tile that lies beyond the image.
    for (int x = 0; x < n && x0 + x < w; ++x)
      for (int c = 0; c < per; ++c) {
        const uint8_t* p = src + (size_t(x) * per + c) * bytes;
        uint8_t v = p[0];
        if (bytes == 2) {
          uint16_t v16;
          // libtiff hands back decoded 16-bit samples in host order, so memcpy into a uint16_t and
          // a shift keep the high byte.
          memcpy(&v16, p, 2);
          v = uint8_t(v16 >> 8);
        }
        // Output is interleaved and row-major with spp bytes per pixel, whatever the file's
        // layout.
        out[(size_t(y) * w + x0 + x) * spp + plane + c] = v;
      }
  };
  bool ok = true;
  if (TIFFIsTiled(tif)) {
    uint32_t tileW = 0, tileH = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileW);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileH);
    // The buffer holds one whole tile, including any padding beyond the image edge.
    std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
    for (int p = 0; p < planes; ++p)
      for (uint32_t y0 = 0; y0 < uint32_t(h); y0 += tileH)
        for (uint32_t x0 = 0; x0 < uint32_t(w); x0 += tileW) {
          // Once ok is false, the && skips further reads, so the first failure sticks.
          ok = ok && TIFFReadTile(tif, tile.data(), x0, y0, 0, uint16_t(p)) >= 0;
          // Tile rows below the image are skipped. Each tile row in the buffer is tileW*per*bytes
          // long.
          for (uint32_t r = 0; r < tileH && y0 + r < uint32_t(h); ++r)
            put(tile.data() + size_t(r) * tileW * per * bytes, p, int(x0), int(y0 + r), int(tileW));
        }
  } else {
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < h; ++y) {
        // For separate planes, each plane's scanlines are read in turn, with plane passed as the
        // sample index.
        ok = ok && TIFFReadScanline(tif, line.data(), uint32_t(y), uint16_t(p)) >= 0;
        put(line.data(), p, 0, y, w);
      }
  }
  TIFFClose(tif);
  // Any failed read empties the result, which callers take to mean libtiff cannot read the file.
  return ok ? out : std::vector<uint8_t>();
}

// libtiff's RGBA picture, top row first.
std::vector<uint8_t> LibtiffRgba(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return {};
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t(w) * h);
  // ORIENTATION_TOPLEFT puts the top row first. A final argument of 0 lets libtiff continue past
  // errors rather than stop.
  const bool ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
  TIFFClose(tif);
  if (!ok) return {};
  std::vector<uint8_t> out;
  // Alpha is forced to 255. Callers keep only R, G and B.
  for (uint32_t v : raster) out.insert(out.end(), {uint8_t(TIFFGetR(v)), uint8_t(TIFFGetG(v)), uint8_t(TIFFGetB(v)), 255});
  return out;
}

// Our rows, every row and every third, against the expected samples.
void ExpectRows(const std::vector<uint8_t>& file, const std::vector<uint8_t>& want, int channels, int bits,
                const std::string& what) {
  // Step 3 reads rows 0, 3, 6 and so on, so the decoder has to skip the rows it was told are not
  // wanted.
  for (int step : {1, 3}) {
    Image rows;
    ASSERT_EQ(testutil::ReadRows(imgcodecs::OpenTiffRows, file, step, rows), CodecStatus::Ok) << what;
    ASSERT_EQ(rows.channels, channels) << what;
    EXPECT_EQ(rows.fileBitCount, bits) << what;
    const size_t stride = size_t(rows.width) * size_t(channels);
    // want must be interleaved, with exactly channels bytes per pixel and the decoder's own size.
    ASSERT_EQ(want.size(), stride * size_t(rows.height)) << what;
    // Only the rows that were read are compared. Skipped rows stay zero in rows.
    for (int y = 0; y < rows.height; y += step)
      ASSERT_EQ(memcmp(rows.pixels.data() + stride * y, want.data() + stride * y, stride), 0)
          << what << " step " << step << " row " << y;
  }
}

TEST(TiffRows, SameSamplesAsLibtiff) {
  REQUIRE_CONVERT();
  // 53 x 35 divides evenly into none of the strip or tile sizes used. The 150 x 40 source gives
  // tiled cases several tiles across.
  const std::string small = Source16(53, 35), wide = Source16(150, 40);
  struct Case {
    const char* args;
    int channels, bits;
    bool wide = false;
  };
  // bits is channels times depth, e.g. 3 x 16 = 48. The 16-bit cases still compare one byte per
  // sample, because LibtiffSamples keeps only the high byte.
  const Case cases[] = {
      {"-depth 8 -compress zip -define tiff:predictor=1", 3, 24},
      {"-depth 8 -compress zip -define tiff:predictor=2", 3, 24},
      {"-depth 8 -compress lzw -define tiff:predictor=2 -define tiff:endian=msb", 3, 24},
      {"-depth 16 -compress zip -define tiff:predictor=2", 3, 48},
      {"-depth 16 -compress lzw -define tiff:predictor=2 -define tiff:endian=msb", 3, 48},
      {"-depth 16 -compress zip -define tiff:predictor=1", 3, 48},
      {"-depth 8 -define tiff:rows-per-strip=4 -compress zip -define tiff:predictor=2", 3, 24},
      {"-depth 8 -interlace plane -compress None", 3, 24},
      {"-depth 8 -interlace plane -compress zip -define tiff:predictor=2", 3, 24},
      {"-depth 8 -interlace plane -compress lzw -define tiff:rows-per-strip=5", 3, 24},
      {"-depth 8 -interlace plane -compress RLE", 3, 24},
      {"-depth 16 -interlace plane -compress zip -define tiff:predictor=2 -define tiff:endian=msb", 3, 48},
      {"-depth 8 -alpha set -channel A -fx 'i/w' +channel -interlace plane -compress zip", 4, 32},
      {"-depth 8 -type Grayscale -compress zip -define tiff:predictor=2", 1, 8},
      {"-depth 16 -type Grayscale -compress zip -define tiff:predictor=2", 1, 16},
      {"-depth 8 -compress zip -define tiff:predictor=1 -define tiff:tile-geometry=16x16", 3, 24},
      {"-depth 8 -compress zip -define tiff:predictor=2 -define tiff:tile-geometry=32x16", 3, 24, true},
      {"-depth 8 -compress lzw -define tiff:predictor=2 -define tiff:tile-geometry=48x32 -interlace plane", 3, 24, true},
      {"-depth 16 -compress zip -define tiff:predictor=2 -define tiff:tile-geometry=16x32", 3, 48, true},
      {"-depth 8 -compress RLE -define tiff:tile-geometry=16x16", 3, 24},
      {"-depth 8 -compress None -define tiff:tile-geometry=32x16 -interlace plane", 3, 24, true},
      {"-depth 8 -compress jpeg", 3, 24},
      {"-depth 8 -compress jpeg -define tiff:rows-per-strip=8", 3, 24},
      {"-depth 8 -compress jpeg -define tiff:tile-geometry=32x16", 3, 24, true},
      {"-depth 8 -compress jpeg -interlace plane -define tiff:rows-per-strip=16", 3, 24},
      {"-depth 8 -type Grayscale -compress jpeg -define tiff:rows-per-strip=8", 1, 8},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string path = testutil::TempPath("libtiff-" + std::to_string(index++) + ".tif");
    // Both paths are single-quoted for the shell. The TIFF: prefix fixes the output format.
    ASSERT_TRUE(testutil::Convert("'" + (c.wide ? wide : small) + "' " + c.args + " TIFF:'" + path + "'")) << c.args;
    int w = 0, h = 0, spp = 0;
    // libtiff's samples serve as the truth, and its samples-per-pixel must match the channels the
    // case expects.
    const std::vector<uint8_t> want = LibtiffSamples(path, w, h, spp);
    ASSERT_FALSE(want.empty()) << c.args;
    ASSERT_EQ(spp, c.channels) << c.args;
    ExpectRows(testutil::ReadFile(path), want, c.channels, c.bits, c.args);
  }
}

// JPEG strips and tiles decoded at 1/8 and 1/4: each reduced pixel is its
// block's mean in libtiff's full-size decode (a smooth picture keeps the
// two within a few steps), with every row or every third read.
TEST(TiffRows, JpegReducedToBlockMeans) {
  REQUIRE_CONVERT();
  int index = 0;
  for (const char* args : {"-compress jpeg -define tiff:rows-per-strip=16", "-colorspace YCbCr -compress jpeg",
                           "-colorspace YCbCr -compress jpeg -define tiff:tile-geometry=32x48",
                           "-type Grayscale -compress jpeg -define tiff:rows-per-strip=32"}) {
    const std::string path = testutil::TempPath("reduce-" + std::to_string(index++) + ".tif");
    // Tiles are reduced only where the picture's edges fall between blocks.
    const bool tiles = strstr(args, "tile") != nullptr;
    // With tile geometry 32x48, a 96 x 144 picture is exactly 3 x 3 tiles, so its edges fall on
    // tile and block boundaries. Strips keep 100 x 150.
    const int fw = tiles ? 96 : 100, fh = tiles ? 144 : 150;
    // A horizontal red-blue gradient plus a rotated black-lime one changes smoothly in both
    // directions. Quality 95 keeps the JPEG error small.
    ASSERT_TRUE(testutil::Convert("-size 100x150 gradient:red-blue \\( -size 150x100 gradient:black-lime -rotate 90 \\) "
                                  "-compose plus -composite -crop " + std::to_string(fw) + "x" + std::to_string(fh) +
                                  "+0+0 +repage -depth 8 -quality 95 " + std::string(args) + " TIFF:'" + path + "'"))
        << args;
    const std::vector<uint8_t> full = LibtiffRgba(path), file = testutil::ReadFile(path);
    ASSERT_EQ(full.size(), size_t(fw * fh * 4)) << args;
    for (int eighths : {1, 2}) {
      for (int step : {1, 3}) {
        std::unique_ptr<imgcodecs::RowDecoder> rows;
        ASSERT_EQ(imgcodecs::OpenTiffRows(file.data(), file.size(), rows), CodecStatus::Ok);
        // Sizes round up. At 1/8, 100 x 150 gives w = (100+7)/8 = 13 and h = (150+7)/8 = 19 with
        // block 8. At 1/4 it gives w = 207/8 = 25 and h = 307/8 = 38 with block 4.
        const int w = (fw * eighths + 7) / 8, h = (fh * eighths + 7) / 8, block = 8 / eighths;
        // Reduce is given one row fewer than h, yet the size checked next is exactly w x h, so the
        // scale the decoder picks sets the size.
        ASSERT_TRUE(rows->Reduce(w, h - 1)) << args;
        ASSERT_EQ(rows->width, w) << args;
        ASSERT_EQ(rows->height, h) << args;
        const int ch = rows->channels;
        std::vector<bool> wanted(size_t(h), false);
        for (int y = 0; y < h; y += step) wanted[size_t(y)] = true;
        rows->Plan(wanted);
        std::vector<uint8_t> row(size_t(w) * ch);
        for (int y = 0; y < h; y += step) {
          ASSERT_EQ(rows->ReadRow(uint32_t(y), row.data()), CodecStatus::Ok) << args << " row " << y;
          for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
              int sum = 0, n = 0;
              // The mean is taken over the block's full-size pixels, clipped at the picture's
              // edge. At 1/8 with fh=150, the last row y=18 averages rows 144..149 only.
              for (int yy = y * block; yy < std::min(fh, (y + 1) * block); ++yy)
                for (int xx = x * block; xx < std::min(fw, (x + 1) * block); ++xx, ++n)
                  sum += full[(size_t(yy) * fw + xx) * 4 + (ch == 1 ? 0 : c)];
              // The integer mean truncates, and a difference of up to 4 is allowed.
              ASSERT_NEAR(row[size_t(x) * ch + c], sum / n, 4) << args << " 1/" << block << " at " << x << "," << y;
            }
        }
      }
    }
  }
  // A tiled picture whose edges cut blocks, and other compressions, keep
  // their size.
  {
    const std::string tiled = testutil::TempPath("reduce-tiles-edge.tif");
    ASSERT_TRUE(testutil::Convert("'" + Source16(53, 35) + "' -depth 8 -compress jpeg -define tiff:tile-geometry=16x16 TIFF:'" +
                                  tiled + "'"));
    const std::vector<uint8_t> file = testutil::ReadFile(tiled);
    std::unique_ptr<imgcodecs::RowDecoder> rows;
    ASSERT_EQ(imgcodecs::OpenTiffRows(file.data(), file.size(), rows), CodecStatus::Ok);
    // 53 and 35 are not multiples of 8, so the edge tiles end partway through a block, and Reduce
    // returns false.
    EXPECT_FALSE(rows->Reduce(7, 5));
  }
  const std::string path = testutil::TempPath("reduce-zip.tif");
  ASSERT_TRUE(testutil::Convert("'" + Source16(53, 35) + "' -depth 8 -compress zip TIFF:'" + path + "'"));
  const std::vector<uint8_t> file = testutil::ReadFile(path);
  std::unique_ptr<imgcodecs::RowDecoder> rows;
  ASSERT_EQ(imgcodecs::OpenTiffRows(file.data(), file.size(), rows), CodecStatus::Ok);
  // Deflate has no reduced decode. Reduce fails and leaves the full width of 53.
  EXPECT_FALSE(rows->Reduce(7, 5));
  EXPECT_EQ(rows->width, 53);
}

// A little-endian TIFF of one image: the tags given (SHORT or LONG values)
// and the strips, whose offsets and byte counts are added.
struct Tag {
  uint16_t tag;
  std::vector<uint32_t> values;
  // 3 is SHORT (two bytes) and 4 is LONG (four bytes). These are the only sizes MakeTiff writes.
  uint16_t type = 3;
};

std::vector<uint8_t> MakeTiff(std::vector<Tag> tags, const std::vector<std::vector<uint8_t>>& strips) {
  // "II" and 42 make a little-endian header. Bytes 4..7 hold the directory offset, filled in once
  // the strips are placed.
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  // Tag 273 is StripOffsets and 279 is StripByteCounts, both written as LONG.
  Tag offsets{273, {}, 4}, counts{279, {}, 4};
  for (const auto& s : strips) {
    // Strips follow the 8-byte header directly, in the order given.
    offsets.values.push_back(uint32_t(f.size()));
    counts.values.push_back(uint32_t(s.size()));
    f.insert(f.end(), s.begin(), s.end());
  }
  tags.push_back(offsets);
  tags.push_back(counts);
  std::map<uint16_t, Tag> sorted;
  // The map orders entries by ascending tag number, as TIFF directories require. A later tag with
  // the same number replaces the earlier one.
  for (const Tag& t : tags) sorted[t.tag] = t;
  auto put = [](std::vector<uint8_t>& v, uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
  };
  // A pad byte goes in when the strips end at an odd offset, so the directory starts on a word
  // boundary.
  if (f.size() & 1) f.push_back(0);
  const uint32_t ifd = uint32_t(f.size());
  for (int i = 0; i < 4; ++i) f[4 + i] = uint8_t(ifd >> (8 * i));
  // Values that do not fit in an entry go after the directory.
  uint32_t extra = ifd + 2 + 12 * uint32_t(sorted.size()) + 4;
  std::vector<uint8_t> dir, tail;
  put(dir, uint32_t(sorted.size()), 2);
  for (const auto& [id, t] : sorted) {
    const int size = t.type == 3 ? 2 : 4;
    put(dir, id, 2);
    put(dir, t.type, 2);
    put(dir, uint32_t(t.values.size()), 4);
    std::vector<uint8_t> vals;
    for (uint32_t v : t.values) put(vals, v, size);
    // Up to 4 bytes (two SHORTs or one LONG) sit in the entry itself, zero-padded. Larger values
    // go to the tail, and the entry holds their offset.
    if (vals.size() <= 4) {
      vals.resize(4, 0);
      dir.insert(dir.end(), vals.begin(), vals.end());
    } else {
      put(dir, extra + uint32_t(tail.size()), 4);
      tail.insert(tail.end(), vals.begin(), vals.end());
    }
  }
  // A next-directory offset of 0 marks this as the only image.
  put(dir, 0, 4);
  f.insert(f.end(), dir.begin(), dir.end());
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

// LZW as old writers wrote it: codes least significant bit first, widened
// when the table reaches the width's size; a clear code when it is nearly
// full.
std::vector<uint8_t> OldLzw(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  // acc holds bits not yet written and bits counts them. decoderNext follows the next code a
  // reading decoder would assign, which sets the width.
  int bits = 0, width = 9, decoderNext = 0, emitted = 0;
  auto emit = [&](int code) {
    // The decoder widens once its table (an entry per code after the first
    // since the last clear) reaches 1 << width.
    while (emitted > 0 && decoderNext >= (1 << width) && width < 12) ++width;
    // Least significant bit first: each code goes above the pending bits, and whole bytes leave
    // from the bottom of acc.
    acc |= uint64_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
    // A reader adds no entry for the first code after a clear, so its next code is 258 from that
    // code on, then one more per code.
    decoderNext = emitted == 0 ? 258 : decoderNext + 1;
    ++emitted;
  };
  // Maps a (prefix code, next byte) pair to the code for the longer string. Single bytes are codes
  // 0..255.
  std::map<std::pair<int, int>, int> table;
  int next = 258;
  // The clear code 256 is written at the current width before the width drops back to 9.
  auto clear = [&] {
    emit(256);
    table.clear();
    next = 258;
    width = 9;
    emitted = 0;
    decoderNext = 0;
  };
  clear();
  int prefix = -1;
  for (uint8_t b : data) {
    if (prefix < 0) {
      prefix = b;
      continue;
    }
    // The current string is extended while the table already has it.
    const auto it = table.find({prefix, b});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    // The longest match is written and the new string gets the next code.
    emit(prefix);
    table[{prefix, b}] = next++;
    prefix = b;
    // Near a full 12-bit table, the byte just added is written as its own code, then a clear
    // follows. The next byte starts a fresh string.
    if (next >= 4093) {
      emit(prefix);
      prefix = -1;
      clear();
    }
  }
  // The remaining string goes out, then 257 ends the data, then any partial last byte.
  if (prefix >= 0) emit(prefix);
  emit(257);
  if (bits > 0) out.push_back(uint8_t(acc));
  return out;
}

// A side thread for the decoder: a thread per job.
class ThreadPerJob : public imgcodecs::SideThread {
 public:
  // Joining here means a job still running when the decoder is dropped ends before the std::thread
  // is destroyed.
  ~ThreadPerJob() override { Wait(); }
  bool Run(void (*job)(void*), void* arg) override {
    // Assigning over a joinable std::thread calls std::terminate, so each Run needs a Wait before
    // the next one.
    thread_ = std::thread(job, arg);
    // Counts jobs so tests can check that the decoder really used the side thread.
    ++jobs;
    return true;
  }
  void Wait() override {
    if (thread_.joinable()) thread_.join();
  }
  int jobs = 0;

 private:
  std::thread thread_;
};

// Strips big enough to share with a side thread: the same samples as
// libtiff's whichever rows are asked, and a damaged strip refused on either
// thread.
TEST(TiffRows, StripsSharedWithASideThread) {
  REQUIRE_CONVERT();
  // 1400 columns make each strip large, so several strips are left for the side thread to work
  // ahead on.
  const std::string src = Source16(1400, 300);
  int index = 0;
  for (const char* args : {"-depth 8 -compress zip -define tiff:predictor=2 -define tiff:rows-per-strip=70",
                           "-depth 16 -compress lzw -define tiff:predictor=2 -define tiff:rows-per-strip=40",
                           "-depth 8 -colorspace cmyk -compress zip -define tiff:rows-per-strip=64",
                           "-depth 8 -compress RLE -define tiff:rows-per-strip=100",
                           "-depth 8 -interlace plane -compress zip -define tiff:predictor=2 -define tiff:rows-per-strip=80"}) {
    const std::string path = testutil::TempPath("side-" + std::to_string(index++) + ".tif");
    ASSERT_TRUE(testutil::Convert("'" + src + "' " + std::string(args) + " TIFF:'" + path + "'")) << args;
    const bool cmyk = strstr(args, "cmyk") != nullptr;
    int w = 0, h = 0, spp = 0;
    // CMYK is compared through libtiff's RGBA conversion, cut to RGB below, because the decoder
    // gives 3 channels for it.
    std::vector<uint8_t> want = cmyk ? LibtiffRgba(path) : LibtiffSamples(path, w, h, spp);
    if (cmyk) {
      std::vector<uint8_t> rgb;
      for (size_t i = 0; i < want.size(); i += 4) rgb.insert(rgb.end(), want.begin() + long(i), want.begin() + long(i) + 3);
      want = rgb;
    }
    ASSERT_FALSE(want.empty()) << args;
    const std::vector<uint8_t> file = testutil::ReadFile(path);
    // Each step uses a fresh side thread and decoder. Steps of 7 and 23 skip rows within and
    // across strips.
    for (int step : {1, 7, 23}) {
      ThreadPerJob side;
      std::unique_ptr<imgcodecs::RowDecoder> rows;
      ASSERT_EQ(imgcodecs::OpenTiffRows(file.data(), file.size(), rows), CodecStatus::Ok) << args;
      rows->UseSideThread(&side);
      std::vector<bool> wanted(size_t(rows->height), false);
      for (int y = 0; y < rows->height; y += step) wanted[size_t(y)] = true;
      rows->Plan(wanted);
      const size_t stride = size_t(rows->width) * size_t(rows->channels);
      ASSERT_EQ(want.size(), stride * size_t(rows->height)) << args;
      std::vector<uint8_t> row(stride);
      for (int y = 0; y < rows->height; y += step) {
        ASSERT_EQ(rows->ReadRow(uint32_t(y), row.data()), CodecStatus::Ok) << args << " row " << y;
        ASSERT_EQ(memcmp(row.data(), want.data() + stride * y, stride), 0) << args << " step " << step << " row " << y;
      }
      // Each file and step must have handed at least one job to the side thread.
      EXPECT_GT(side.jobs, 0) << args << " step " << step;
    }
  }
  // Damage in the second strip (the side thread's) and in the third (this
  // thread's): refused when its row is read, and the decoder can be
  // destroyed with the side thread's job unread.
  const std::string path = testutil::TempPath("side-0.tif");
  // side-0.tif is the first case's file, with 70 rows per strip, so strip two holds rows 70..139
  // and strip three rows 140..209.
  std::vector<uint8_t> file = testutil::ReadFile(path);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_TRUE(tif);
  uint64_t* offsets = nullptr;
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
  const uint64_t second = offsets[1], third = offsets[2];
  TIFFClose(tif);
  for (uint64_t at : {second, third}) {
    std::vector<uint8_t> bad = file;
    // Bytes 2..39 of the strip are flipped, leaving its first two bytes, the zlib header of a
    // Deflate strip.
    for (int i = 2; i < 40; ++i) bad[size_t(at) + size_t(i)] ^= 0x5A;
    ThreadPerJob side;
    std::unique_ptr<imgcodecs::RowDecoder> rows;
    ASSERT_EQ(imgcodecs::OpenTiffRows(bad.data(), bad.size(), rows), CodecStatus::Ok);
    rows->UseSideThread(&side);
    rows->Plan(std::vector<bool>(size_t(rows->height), true));
    std::vector<uint8_t> row(size_t(rows->width) * size_t(rows->channels));
    CodecStatus st = CodecStatus::Ok;
    int y = 0;
    // The loop stops at the first status that is not Ok, leaving y one past the failing row.
    for (; y < rows->height && st == CodecStatus::Ok; ++y) st = rows->ReadRow(uint32_t(y), row.data());
    EXPECT_NE(st, CodecStatus::Ok);
    // y ≥ 71 means no row before 70, the first of strip two, failed. y ≥ 141 does the same for row
    // 140.
    EXPECT_GE(y, at == second ? 71 : 141);
  }
  {
    ThreadPerJob side;
    std::unique_ptr<imgcodecs::RowDecoder> rows;
    ASSERT_EQ(imgcodecs::OpenTiffRows(file.data(), file.size(), rows), CodecStatus::Ok);
    rows->UseSideThread(&side);
    rows->Plan(std::vector<bool>(size_t(rows->height), true));
    std::vector<uint8_t> row(size_t(rows->width) * size_t(rows->channels));
    // Only row 0 is read. rows is declared after side, so the decoder is destroyed first, while
    // later strips may still be queued on the side thread.
    ASSERT_EQ(rows->ReadRow(0, row.data()), CodecStatus::Ok);
  }
}

// CMYK and YCbCr as libtiff's RGBA reader shows them; CMYK within one step
// of ImageMagick too.
TEST(TiffRows, CmykAndYCbCrAsLibtiffShowsThem) {
  REQUIRE_CONVERT();
  const std::string src = Source16(53, 35), wide = Source16(150, 40);
  int index = 0;
  for (const char* args : {"-colorspace cmyk -compress zip", "-colorspace cmyk -compress lzw -define tiff:predictor=2",
                           "-colorspace cmyk -compress None -define tiff:tile-geometry=16x16",
                           "-colorspace cmyk -compress zip -define tiff:tile-geometry=32x16",
                           "-colorspace cmyk -compress jpeg -define tiff:rows-per-strip=16",
                           "-colorspace YCbCr -compress jpeg", "-colorspace YCbCr -compress jpeg -define tiff:rows-per-strip=16",
                           "-colorspace YCbCr -compress jpeg -define tiff:tile-geometry=32x32"}) {
    const bool cmyk = strstr(args, "cmyk") != nullptr;
    const std::string path = testutil::TempPath("cmyk-" + std::to_string(index++) + ".tif");
    // Tiled cases use the 150 x 40 source, so there is more than one tile across.
    ASSERT_TRUE(testutil::Convert("'" + (strstr(args, "tile") ? wide : src) + "' -depth 8 " + std::string(args) +
                                  " TIFF:'" + path + "'"))
        << args;
    const std::vector<uint8_t> rgba = LibtiffRgba(path);
    ASSERT_FALSE(rgba.empty()) << args;
    std::vector<uint8_t> want;
    // Drops libtiff's alpha to match the decoder's three channels.
    for (size_t i = 0; i < rgba.size(); i += 4) want.insert(want.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    const std::vector<uint8_t> file = testutil::ReadFile(path);
    // CMYK reports 32 bits, four 8-bit inks, though its output has 3 channels. YCbCr JPEG reports
    // 24.
    ExpectRows(file, want, 3, cmyk ? 32 : 24, args);
    if (!cmyk) continue;
    Image rows;
    ASSERT_EQ(testutil::ReadRows(imgcodecs::OpenTiffRows, file, 1, rows), CodecStatus::Ok);
    // ImageMagick's own CMYK decode must be within one step too.
    EXPECT_LE(testutil::MaxDifference(rows, testutil::ReferenceRgba(path)), 1) << args;
  }
  // Separate planes (which ImageMagick does not write for CMYK), each
  // compressed by zlib under Deflate's old number.
  const std::string chunky = testutil::TempPath("cmyk-0.tif");
  int w = 0, h = 0, spp = 0;
  // Reuses the interleaved samples of the first CMYK case's file.
  const std::vector<uint8_t> samples = LibtiffSamples(chunky, w, h, spp);
  ASSERT_EQ(spp, 4);
  std::vector<std::vector<uint8_t>> planes(4);
  // Splits the interleaved C, M, Y and K samples into four planes.
  for (size_t i = 0; i < samples.size(); ++i) planes[i % 4].push_back(samples[i]);
  for (auto& p : planes) {
    // compressBound gives the worst-case size, and compress2 replaces n with the size it actually
    // used.
    uLongf n = compressBound(uLong(p.size()));
    std::vector<uint8_t> z(n);
    ASSERT_EQ(compress2(z.data(), &n, p.data(), uLong(p.size()), 6), Z_OK);
    z.resize(n);
    p = z;
  }
  // Width, height, four 8-bit samples, compression 32946, photometric 5 (separated), 4 samples and
  // planar configuration 2. With no RowsPerStrip tag, each plane is one strip covering the whole
  // picture.
  const std::vector<uint8_t> file =
      MakeTiff({{256, {uint32_t(w)}}, {257, {uint32_t(h)}}, {258, {8, 8, 8, 8}}, {259, {32946}}, {262, {5}}, {277, {4}},
                {284, {2}}},
               planes);
  const std::string path = testutil::TempPath("cmyk-planes.tif");
  testutil::WriteFile(path, file);
  const std::vector<uint8_t> rgba = LibtiffRgba(path);
  ASSERT_FALSE(rgba.empty());
  std::vector<uint8_t> want;
  for (size_t i = 0; i < rgba.size(); i += 4) want.insert(want.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
  ExpectRows(file, want, 3, 32, "CMYK planes, Deflate 32946");
}

TEST(TiffRows, OldStyleLzwAsLibtiffReadsIt) {
  const int w = 64, h = 40, rps = 32;
  std::vector<uint8_t> pixels;
  uint32_t seed = 7;
  for (int i = 0; i < w * h * 3; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The first sample of each pixel ramps with i/7 and the other two are small, so the data has
    // repeats for LZW. seed >> 28 adds 0..15 of noise.
    pixels.push_back(uint8_t((i % 3 == 0 ? i / 7 : 0) + (seed >> 28)));
  }
  std::vector<std::vector<uint8_t>> strips;
  // 40 rows at 32 per strip give two strips: rows 0..31 and 32..39.
  for (int y = 0; y < h; y += rps) {
    const size_t from = size_t(y) * w * 3, to = size_t(std::min(h, y + rps)) * w * 3;
    strips.push_back(OldLzw(std::vector<uint8_t>(pixels.begin() + long(from), pixels.begin() + long(to))));
  }
  const std::vector<uint8_t> file =
      MakeTiff({{256, {w}}, {257, {h}}, {258, {8, 8, 8}}, {259, {5}}, {262, {2}}, {277, {3}}, {278, {rps}}}, strips);
  const std::string path = testutil::TempPath("oldlzw.tif");
  testutil::WriteFile(path, file);
  int lw = 0, lh = 0, spp = 0;
  // libtiff must return exactly the original pixels, which shows it accepts OldLzw's stream.
  ASSERT_EQ(LibtiffSamples(path, lw, lh, spp), pixels);
  ExpectRows(file, pixels, 3, 24, "old-style LZW");
}

TEST(TiffRows, KindsLeftToOthersAndDamage) {
  // 256 zero bytes, enough for 16 x 4 pixels at up to 4 bytes each.
  const std::vector<uint8_t> strip(16 * 4 * 4, 0);
  const std::vector<Tag> rgb = {{256, {16}}, {257, {4}}, {258, {8, 8, 8}}, {262, {2}}, {277, {3}}};
  auto with = [&](std::vector<Tag> base, std::vector<Tag> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  const std::vector<Tag> cmyk = {{256, {16}}, {257, {4}}, {258, {8, 8, 8, 8}}, {262, {5}}, {277, {4}}};
  struct Case {
    const char* what;
    std::vector<Tag> tags;
    int strips;
    CodecStatus want;
  };
  // Only opening is checked. Unsupported marks valid files the decoder leaves to others, and
  // Malformed marks broken structure.
  const Case cases[] = {
      {"plain RGB", rgb, 1, CodecStatus::Ok},
      {"floating-point predictor", with(rgb, {{259, {8}}, {317, {3}}}), 1, CodecStatus::Unsupported},
      {"predictor of 4-bit grey",
       {{256, {16}}, {257, {4}}, {258, {4}}, {259, {5}}, {262, {1}}, {277, {1}}, {317, {2}}}, 1, CodecStatus::Unsupported},
      {"old-style JPEG", with(rgb, {{259, {6}}}), 1, CodecStatus::Unsupported},
      {"16-bit JPEG", {{256, {16}}, {257, {4}}, {258, {16, 16, 16}}, {259, {7}}, {262, {2}}, {277, {3}}}, 1,
       CodecStatus::Unsupported},
      {"YCbCr, LZW", {{256, {16}}, {257, {4}}, {258, {8, 8, 8}}, {259, {5}}, {262, {6}}, {277, {3}}}, 1,
       CodecStatus::Unsupported},
      {"planar configuration 3", with(rgb, {{284, {3}}}), 1, CodecStatus::Malformed},
      {"separate planes, one strip for three", with(rgb, {{284, {2}}}), 1, CodecStatus::Malformed},
      {"separate planes", with(rgb, {{284, {2}}}), 3, CodecStatus::Ok},
      {"CMYK", cmyk, 1, CodecStatus::Ok},
      {"CMYK, ink set not CMYK", with(cmyk, {{332, {2}}}), 1, CodecStatus::Unsupported},
      {"CMYK with alpha",
       {{256, {16}}, {257, {4}}, {258, {8, 8, 8, 8, 8}}, {262, {5}}, {277, {5}}, {338, {2}}}, 1, CodecStatus::Unsupported},
      {"16-bit CMYK", {{256, {16}}, {257, {4}}, {258, {16, 16, 16, 16}}, {262, {5}}, {277, {4}}}, 1,
       CodecStatus::Unsupported},
      // One tile row of 1024 x 65536 would be held whole: left to WIC.
      {"tiles too tall to hold",
       {{256, {1024}}, {257, {65536}, 4}, {258, {16, 16, 16}}, {259, {8}}, {262, {2}}, {277, {3}},
        {322, {1024}}, {323, {65536}, 4}, {324, {8}, 4}, {325, {1}, 4}}, 0, CodecStatus::Unsupported},
  };
  for (const Case& c : cases) {
    std::unique_ptr<imgcodecs::RowDecoder> rows;
    // Each case gets c.strips copies of the zero strip. The tiled case has none, so its offset and
    // count tags are empty.
    const std::vector<uint8_t> file = MakeTiff(c.tags, std::vector<std::vector<uint8_t>>(size_t(c.strips), strip));
    EXPECT_EQ(imgcodecs::OpenTiffRows(file.data(), file.size(), rows), c.want) << c.what;
  }
  // Deflate data damaged or cut short: refused when its row is read.
  const std::vector<uint8_t> bad = {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff}, cut = {0x78, 0x9c, 0x63};
  for (const auto& s : {bad, cut}) {
    const std::vector<uint8_t> file = MakeTiff(with(rgb, {{259, {8}}}), {s});
    Image rows;
    const CodecStatus st = testutil::ReadRows(imgcodecs::OpenTiffRows, file, 1, rows);
    // Either status is accepted, as long as the failure comes out of ReadRows.
    EXPECT_TRUE(st == CodecStatus::Malformed || st == CodecStatus::Truncated) << int(st);
  }
}

}  // namespace
