/*
 * Builds test fixtures and reference decodes by running ImageMagick's convert through the shell,
 * then compares a decoder's output with those references. TempPath places every file in one shared
 * directory. PatternPpm writes the source picture, and Convert turns it into other formats.
 * ReferenceRgba reads ImageMagick's decode back as raw RGBA. ToRgba and MaxDifference widen a
 * decoded Image so both sides compare byte for byte. ReadRows drives a row decoder in the order
 * open, Plan, ReadRow, Finish, and CheckVariants runs the whole pattern-to-format loop, including
 * checks on cut-short files.
 */
#include "testutil.h"

#include <memory>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace testutil {

// Uses IMGCODECS_TMP only when it is set and non-empty. mkdir's result is ignored, so a directory
// that already exists is simply reused. Names are not made unique, so a second call with the same
// name overwrites the earlier file.
std::string TempPath(const std::string& name) {
  const char* dir = getenv("IMGCODECS_TMP");
  std::string base = dir && *dir ? dir : "/tmp/imgcodecs-tests";
  mkdir(base.c_str(), 0755);
  return base + "/" + name;
}

bool HaveConvert() {
  // The function-local static caches the probe, so the shell runs at most once per process.
  static const bool have = system("convert -version >/dev/null 2>&1") == 0;
  return have;
}

// args are spliced into a shell command as given, so callers wrap paths in single quotes
// themselves.
bool Convert(const std::string& args) { return system(("convert " + args + " 2>/dev/null").c_str()) == 0; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that cannot be opened yields an empty vector, and callers treat empty as failure.
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  // Failure to open is silent; the next read of the path shows it.
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string PatternPpm() {
  const std::string path = TempPath("pattern.ppm");
  // A binary PPM header with maxval 255 makes each sample one byte, e.g. "P6 37 21 255\n" for the
  // pattern.
  std::string head = "P6 " + std::to_string(kPatternW) + " " + std::to_string(kPatternH) + " 255\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  for (int y = 0; y < kPatternH; ++y)
    for (int x = 0; x < kPatternW; ++x) {
      // Each channel varies differently with x and y and wraps through the cast. At x=36, y=20 the
      // third sample is 36*20*5+3 = 3603, stored as 3603 mod 256 = 19.
      bytes.push_back(static_cast<uint8_t>(x * 7));
      bytes.push_back(static_cast<uint8_t>(y * 12));
      bytes.push_back(static_cast<uint8_t>(x * y * 5 + 3));
    }
  WriteFile(path, bytes);
  return path;
}

std::vector<uint8_t> ReferenceRgba(const std::string& path) {
  const std::string out = path + ".ref.rgba";
  // -auto-orient applies any orientation tag so the reference is upright. The rgba: output is raw
  // 8-bit RGBA with no header.
  if (!Convert("'" + path + "' -auto-orient -depth 8 rgba:'" + out + "'")) return {};
  return ReadFile(out);
}

std::vector<uint8_t> ToRgba(const imgcodecs::Image& img) {
  std::vector<uint8_t> rgba;
  // The multiply is done in size_t so width*height cannot overflow int.
  const size_t n = size_t(img.width) * img.height;
  rgba.reserve(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &img.pixels[i * img.channels];
    // Grey becomes g,g,g,255. Any other layout takes its first three bytes as RGB, and a fourth
    // byte as alpha only with four channels.
    if (img.channels == 1) rgba.insert(rgba.end(), {p[0], p[0], p[0], 255});
    else rgba.insert(rgba.end(), {p[0], p[1], p[2], img.channels == 4 ? p[3] : uint8_t(255)});
  }
  return rgba;
}

int MaxDifference(const imgcodecs::Image& img, const std::vector<uint8_t>& rgba, bool compareAlpha) {
  const std::vector<uint8_t> ours = ToRgba(img);
  // A size mismatch gives -1, which CheckVariants catches with its lower-bound check.
  if (ours.size() != rgba.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    // Index 3 mod 4 is alpha in both buffers, since both are RGBA.
    if (!compareAlpha && i % 4 == 3) continue;
    const int d = abs(int(ours[i]) - int(rgba[i]));
    if (d > worst) worst = d;
  }
  return worst;
}

imgcodecs::CodecStatus ReadRows(imgcodecs::OpenRowsFn open, const std::vector<uint8_t>& file, int step,
                                imgcodecs::Image& out) {
  std::unique_ptr<imgcodecs::RowDecoder> rows;
  imgcodecs::CodecStatus st = open(file.data(), file.size(), rows);
  // On a failed open, out is returned untouched. A failure after this point leaves a partly filled
  // picture.
  if (st != imgcodecs::CodecStatus::Ok) return st;
  out = imgcodecs::Image();
  out.width = rows->width;
  out.height = rows->height;
  out.channels = rows->channels;
  out.fileBitCount = rows->fileBitCount;
  const size_t stride = size_t(out.width) * size_t(out.channels);
  out.pixels.assign(stride * size_t(out.height), 0);
  // With height 10 and step 3 this marks rows 0, 3, 6 and 9.
  std::vector<bool> wanted(size_t(out.height), false);
  for (int y = 0; y < out.height; y += step) wanted[size_t(y)] = true;
  // The decoder learns the whole wanted set before any row is read.
  rows->Plan(wanted);
  for (int k = 0; k < out.height; ++k) {
    // A bottom-up decoder is asked for rows from the bottom, k=0 giving y=height-1, so requests
    // follow its reported order.
    const int y = rows->bottomUp ? out.height - 1 - k : k;
    if (!wanted[size_t(y)]) continue;
    // Each row lands at offset stride*y in out, so rows that are never read stay zero.
    st = rows->ReadRow(uint32_t(y), out.pixels.data() + stride * size_t(y));
    if (st != imgcodecs::CodecStatus::Ok) return st;
  }
  // Finish's status is the result, so errors found only at the end still fail the read.
  return rows->Finish();
}

imgcodecs::CodecStatus DecodeFile(imgcodecs::DecodeFn fn, const std::string& path, imgcodecs::Image& img) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  // An unreadable file reaches fn as zero bytes.
  return fn(bytes.data(), bytes.size(), img, nullptr);
}

}  // namespace testutil

#include <gtest/gtest.h>

namespace testutil {

void CheckVariants(imgcodecs::DecodeFn fn, const char* format, const std::vector<Variant>& variants,
                   const char* refSuffix) {
  const std::string src = PatternPpm();
  int index = 0;
  for (const Variant& v : variants) {
    SCOPED_TRACE(std::string(format) + " variant: " + v.name);
    // Each variant gets its own numbered file, e.g. format "bmp", index 2 gives "bmp-2.bmp".
    const std::string path = TempPath(std::string(format) + "-" + std::to_string(index++) + "." + format);
    ASSERT_TRUE(Convert("'" + src + "' " + v.args + " " + format + ":'" + path + "'"));
    std::vector<uint8_t> ref;
    // With fromSource, the reference comes from the source picture with the same options applied.
    // If that convert fails, ref stays empty and the size check below stops the variant.
    if (v.fromSource) {
      const std::string refPath = path + ".src.rgba";
      if (Convert("'" + src + "' " + v.args + " -depth 8 rgba:'" + refPath + "'")) ref = ReadFile(refPath);
    } else {
      // refSuffix goes after the file name, giving ImageMagick a frame selector such as "[0]".
      ref = ReferenceRgba(path + refSuffix);
    }
    // For the 37 x 21 pattern this is 3108 bytes.
    ASSERT_EQ(ref.size(), size_t(kPatternW) * kPatternH * 4);
    const std::vector<uint8_t> bytes = ReadFile(path);
    imgcodecs::Image img;
    ASSERT_EQ(fn(bytes.data(), bytes.size(), img, nullptr), imgcodecs::CodecStatus::Ok);
    EXPECT_EQ(img.width, kPatternW);
    EXPECT_EQ(img.height, kPatternH);
    EXPECT_EQ(img.channels, v.channels);
    EXPECT_EQ(img.fileBitCount, v.fileBitCount);
    EXPECT_LE(MaxDifference(img, ref), v.tolerance);
    // This lower bound catches the -1 from a size mismatch, which the tolerance check above would
    // let through.
    EXPECT_GE(MaxDifference(img, ref), 0);
    // Every prefix shorter than half the file must fail and leave no pixels. A 1000-byte file
    // checks prefixes of 0 to 499 bytes.
    for (size_t n = 0; n < bytes.size() / 2; ++n) {
      imgcodecs::Image part;
      const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
      ASSERT_NE(fn(prefix.data(), prefix.size(), part, nullptr), imgcodecs::CodecStatus::Ok) << "prefix " << n;
      ASSERT_TRUE(part.pixels.empty());
    }
  }
}

}  // namespace testutil
