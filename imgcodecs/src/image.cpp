// The image allocation shared by the decoders and the extension table.
#include <ctype.h>
#include <string.h>

#include "common.h"
#include "imgrows.h"

namespace imgcodecs {

// Zero sides are Malformed. Each side and then the pixel count are checked against kMaxPixels
// before the narrowing casts to int. The pixel buffer is zero-filled with width*height*channels
// bytes, so 4 x 3 with 3 channels gives 36 bytes. fileWidth and fileHeight start equal to width
// and height.
CodecStatus AllocateImage(Image& out, uint64_t width, uint64_t height, int channels) {
  if (width == 0 || height == 0) return CodecStatus::Malformed;
  if (width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels) return CodecStatus::TooLarge;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.fileWidth = out.width;
  out.fileHeight = out.height;
  out.channels = channels;
  out.pixels.assign(static_cast<size_t>(width * height * static_cast<uint64_t>(channels)), 0);
  return CodecStatus::Ok;
}

namespace {
struct ExtensionEntry {
  const char* ext;
  DecodeFn fn;
};
// The lookup is a linear scan in which the first match wins; sgi, rgb, rgba and bw all select
// DecodeSgi.
const ExtensionEntry kExtensions[] = {
    {"tga", DecodeTga}, {"pcx", DecodePcx}, {"sgi", DecodeSgi}, {"rgb", DecodeSgi}, {"rgba", DecodeSgi},
    {"bw", DecodeSgi},  {"psd", DecodePsd}, {"pcd", DecodePcd},
};
CodecStatus OpenFirstGifRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out) {
  return OpenGifRows(data, size, out);
}

struct RowsEntry {
  const char* ext;
  OpenRowsFn fn;
};
// Unlike kExtensions, this table also covers bmp, gif, tif and tiff, but has no pcd entry.
const RowsEntry kRowExtensions[] = {
    {"tga", OpenTgaRows}, {"pcx", OpenPcxRows}, {"sgi", OpenSgiRows}, {"rgb", OpenSgiRows},
    {"rgba", OpenSgiRows}, {"bw", OpenSgiRows}, {"psd", OpenPsdRows}, {"bmp", OpenBmpRows},
    {"gif", OpenFirstGifRows}, {"tif", OpenTiffRows}, {"tiff", OpenTiffRows},
};

// The extension in lower case without the dot; false when too long.
bool LowerExtension(const char* ext, char (&lower)[8]) {
  if (!ext) return false;
  // Only one leading dot is dropped, so "..tga" keeps a dot and matches nothing.
  if (*ext == '.') ++ext;
  size_t n = strlen(ext);
  // Lengths from 1 to 7 only, so the copy below, which runs to i == n to include the terminator,
  // fits the 8 bytes; ".PNG" becomes "png".
  if (n == 0 || n >= sizeof lower) return false;
  for (size_t i = 0; i <= n; ++i) lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(ext[i])));
  return true;
}

}  // namespace

OpenRowsFn RowDecoderForExtension(const char* ext) {
  char lower[8];
  if (!LowerExtension(ext, lower)) return nullptr;
  for (const RowsEntry& e : kRowExtensions)
    if (strcmp(e.ext, lower) == 0) return e.fn;
  return nullptr;
}

DecodeFn DecoderForExtension(const char* ext) {
  char lower[8];
  if (!LowerExtension(ext, lower)) return nullptr;
  for (const ExtensionEntry& e : kExtensions)
    if (strcmp(e.ext, lower) == 0) return e.fn;
  return nullptr;
}

CodecStatus DecodeByExtension(const char* ext, const uint8_t* data, size_t size, Image& out,
                              const DecodeHint* hint) {
  DecodeFn fn = DecoderForExtension(ext);
  // The output is reset to an empty Image so an unknown extension leaves nothing stale in it.
  if (!fn) {
    out = Image();
    return CodecStatus::Unsupported;
  }
  return fn(data, size, out, hint);
}

const char* StatusName(CodecStatus status) {
  switch (status) {
    case CodecStatus::Ok: return "Ok";
    case CodecStatus::Truncated: return "Truncated";
    case CodecStatus::Malformed: return "Malformed";
    case CodecStatus::Unsupported: return "Unsupported";
    case CodecStatus::TooLarge: return "TooLarge";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

}  // namespace imgcodecs
