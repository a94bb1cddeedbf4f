// The decoding roads of the helper process: a still picture by its
// extension's loader, and an animation's frames through the GIF reader.
#include "decode.h"

#include <windows.h>
#include <string.h>

#include "channel.h"
#include "comscope.h"
#include "dib.h"
#include "fileread.h"
#include "fitrule.h"
#include "format.h"
#include "gif.h"
#include "loaders.h"

namespace pixload {

namespace {

// Frames beyond this count are not played.
constexpr int kMaxFrames = 4096;

}  // namespace

MemHandle DecodeStill(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  // A failed load leaves the information zero, frame count included.
  if (info) memset(info, 0, sizeof *info);
  if (!path || !*path) return 0;
  try {
    switch (LoaderForPath(path)) {
      case Loader::Wic: return LoadWithWic(path, request, info);
      case Loader::Png: return LoadPng(path, request, info);
      case Loader::Gif: return LoadGifStill(path, request, info);
      case Loader::Jpeg: return LoadJpeg(path, request, info);
      case Loader::Emf: return LoadEmf(path, request, info);
      case Loader::Wmf: return LoadWmf(path, request, info);
      case Loader::Codec: return LoadWithCodecs(path, request, info);
      case Loader::Plugin: return LoadWithPlugin(path, request, info);
    }
  } catch (...) {
  }
  if (info) memset(info, 0, sizeof *info);
  return 0;
}

bool DecodeFrames(const char* path, int boxWidth, int boxHeight, uint8_t* out, size_t capacity,
                  uint32_t stopAtTick, DecodedFrames& result) {
  result = DecodedFrames();
  if (!path || !*path || boxWidth <= 0 || boxHeight <= 0) return false;
  try {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    ComScope com;
    if (!com.usable()) return false;
    GifFile file;
    int fw = 0, fh = 0;
    size_t stride = 0;
    const bool ok = ReadGif(bytes, kMaxFrames, file, [&](const GifFrameInfo& info, const Pixels& canvas) {
      if (result.count == 0) {
        const FitSize s = FitIntoBox(canvas.width, canvas.height, boxWidth, boxHeight);
        if (s.width <= 0 || s.height <= 0 || PackedDibBytes(s.width, s.height, 24, 0) == 0) return false;
        fw = int(s.width);
        fh = int(s.height);
        stride = size_t(DibRowStride(fw, 24));
      } else if (int32_t(GetTickCount() - stopAtTick) >= 0) {
        return false;  // out of time: play what there is
      }
      const size_t frameBytes = sizeof(channel::FrameHeader) + stride * size_t(fh);
      if (capacity - result.bytes < frameBytes) return false;  // the rest does not fit
      Pixels flat = canvas;
      FlattenOverWhite(flat);
      uint8_t* at = out + result.bytes;
      channel::FrameHeader header = {uint32_t(GifFrameDelayMs(info.delayCs))};
      memcpy(at, &header, sizeof header);
      uint8_t* rows = at + sizeof header;
      memset(rows, 0, stride * size_t(fh));
      Resample(flat, fw, fh, rows + stride * size_t(fh - 1), -ptrdiff_t(stride));
      result.bytes += frameBytes;
      ++result.count;
      return true;
    });
    if (!ok || result.count == 0) {
      result = DecodedFrames();
      return false;
    }
    result.width = fw;
    result.height = fh;
    result.loopCount = file.loopCount;
    return true;
  } catch (...) {
    result = DecodedFrames();
    return false;
  }
}

}  // namespace pixload
