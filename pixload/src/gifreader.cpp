// GIF frames and their metadata through WIC's decoder and query readers.
#include <string.h>

#include "comscope.h"
#include "dib.h"
#include "fileread.h"
#include "gif.h"
#include "wic.h"

namespace pixload {

namespace {

// The canvas is held at 4 bytes a pixel while frames are composed.
constexpr uint64_t kMaxGifScreenPixels = 16ull * 1024 * 1024;

// An integer metadata item, of whatever integer or boolean type WIC gives.
bool QueryInt(IWICMetadataQueryReader* reader, const wchar_t* name, int& value) {
  if (!reader) return false;
  PROPVARIANT v;
  PropVariantInit(&v);
  bool ok = SUCCEEDED(reader->GetMetadataByName(name, &v));
  if (ok) {
    switch (v.vt) {
      case VT_UI1: value = v.bVal; break;
      case VT_UI2: value = v.uiVal; break;
      case VT_UI4: value = int(v.ulVal); break;
      case VT_I1: value = v.cVal; break;
      case VT_I2: value = v.iVal; break;
      case VT_I4: value = int(v.lVal); break;
      case VT_BOOL: value = v.boolVal ? 1 : 0; break;
      default: ok = false;
    }
  }
  PropVariantClear(&v);
  return ok;
}

// A byte-vector metadata item.
bool QueryBytes(IWICMetadataQueryReader* reader, const wchar_t* name, std::vector<uint8_t>& bytes) {
  PROPVARIANT v;
  PropVariantInit(&v);
  bool ok = SUCCEEDED(reader->GetMetadataByName(name, &v)) && v.vt == (VT_VECTOR | VT_UI1);
  if (ok) bytes.assign(v.caub.pElems, v.caub.pElems + v.caub.cElems);
  PropVariantClear(&v);
  return ok;
}

int LoopCount(IWICBitmapDecoder* decoder) {
  Com<IWICMetadataQueryReader> reader;
  if (FAILED(decoder->GetMetadataQueryReader(reader.out()))) return -1;
  std::vector<uint8_t> app, data;
  if (!QueryBytes(reader.get(), L"/appext/Application", app) || app.size() != 11 ||
      (memcmp(app.data(), "NETSCAPE2.0", 11) != 0 && memcmp(app.data(), "ANIMEXTS1.0", 11) != 0))
    return -1;
  // Data holds the sub-block as stored: length 3, id 1, the count (16 bits).
  if (!QueryBytes(reader.get(), L"/appext/Data", data) || data.size() < 4 || data[0] < 3 || data[1] != 1)
    return -1;
  return data[2] | (data[3] << 8);
}

// The frame as 4 channels, alpha 0 where the frame is transparent.
bool FramePixels(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, bool transparent,
                 int transparentIndex, Pixels& out) {
  WICPixelFormatGUID format;
  UINT w = 0, h = 0;
  if (FAILED(frame->GetPixelFormat(&format)) || FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 ||
      uint64_t(w) * h > uint64_t(kMaxDecodedPixels))
    return false;
  if (!IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
    if (!CopyWicPixels(factory, frame, false, out)) return false;
    for (size_t i = 3; i < out.data.size(); i += 4) out.data[i] = out.data[i] >= 128 ? 255 : 0;
    return true;
  }
  Com<IWICPalette> palette;
  WICColor colors[256] = {};
  UINT count = 0;
  if (FAILED(factory->CreatePalette(palette.out())) || FAILED(frame->CopyPalette(palette.get())) ||
      FAILED(palette->GetColors(256, colors, &count)))
    return false;
  std::vector<uint8_t> indices(size_t(w) * h);
  if (FAILED(frame->CopyPixels(nullptr, w, UINT(indices.size()), indices.data()))) return false;
  out.width = int(w);
  out.height = int(h);
  out.channels = 4;
  out.data.resize(indices.size() * 4);
  uint8_t* d = out.data.data();
  for (uint8_t i : indices) {
    const WICColor c = i < count ? colors[i] : 0;
    const bool clear = (transparent && i == transparentIndex) || i >= count || (c >> 24) < 128;
    d[0] = uint8_t(c);
    d[1] = uint8_t(c >> 8);
    d[2] = uint8_t(c >> 16);
    d[3] = clear ? 0 : 255;
    d += 4;
  }
  return true;
}

// What a frame of w x h pixels on the logical screen costs.
uint64_t FrameCost(uint64_t screen, uint64_t w, uint64_t h) { return w * h > screen ? w * h : screen; }

// Skips data sub-blocks up to and including their terminator.
bool SkipSubBlocks(const uint8_t* data, size_t size, size_t& at) {
  for (;;) {
    if (at >= size) return false;
    const size_t n = data[at++];
    if (n == 0) return true;
    if (n > size - at) return false;
    at += n;
  }
}

}  // namespace

bool GifFramesWithinBudget(const uint8_t* data, size_t size, uint64_t pixelBudget, size_t* cut) {
  *cut = size;
  if (size < 13) return false;
  const uint64_t screen = uint64_t(data[6] | (data[7] << 8)) * uint64_t(data[8] | (data[9] << 8));
  size_t at = 13;
  if (data[10] & 0x80) at += size_t(3) << ((data[10] & 7) + 1);
  uint64_t spent = 0;
  int frames = 0;
  size_t lastEnd = at;  // just after the last frame within the budget
  while (at < size) {
    const uint8_t b = data[at++];
    if (b == 0x3B) break;
    if (b == 0x21) {
      if (at >= size) break;
      ++at;  // the label
      if (!SkipSubBlocks(data, size, at)) break;
      continue;
    }
    if (b != 0x2C || size - at < 10) break;
    const uint64_t w = data[at + 4] | (data[at + 5] << 8), h = data[at + 6] | (data[at + 7] << 8);
    const uint8_t flags = data[at + 8];
    const uint64_t cost = FrameCost(screen, w, h);
    if (w * h > uint64_t(kMaxDecodedPixels) || cost > pixelBudget - spent) {
      // This frame and what follows are dropped; the frames before it stay.
      if (frames == 0) return false;
      *cut = lastEnd;
      return true;
    }
    spent += cost;
    at += 9;
    if (flags & 0x80) at += size_t(3) << ((flags & 7) + 1);
    ++at;  // LZW minimum code size
    if (at > size || !SkipSubBlocks(data, size, at)) break;
    ++frames;
    lastEnd = at;
  }
  return true;
}

bool ReadGif(const std::vector<uint8_t>& whole, int maxFrames, GifFile& file,
             const std::function<bool(const GifFrameInfo&, const Pixels&)>& sink, uint64_t pixelBudget) {
  if (whole.size() < 13) return false;
  // The decoder is given only the frames within the budget: some decoders
  // decode every frame of the file as they open it.
  size_t cut = 0;
  if (!GifFramesWithinBudget(whole.data(), whole.size(), pixelBudget, &cut)) return false;
  std::vector<uint8_t> prefix;
  if (cut < whole.size()) {
    prefix.reserve(cut + 1);
    prefix.assign(whole.begin(), whole.begin() + ptrdiff_t(cut));
    prefix.push_back(0x3B);
  }
  const std::vector<uint8_t>& bytes = prefix.empty() ? whole : prefix;
  Com<IWICImagingFactory> factory;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  if (!OpenWicDecoder(bytes, factory, stream, decoder)) return false;
  GUID container;
  if (FAILED(decoder->GetContainerFormat(&container)) || !IsEqualGUID(container, GUID_ContainerFormatGif))
    return false;
  UINT count = 0;
  if (FAILED(decoder->GetFrameCount(&count)) || count == 0) return false;
  // The logical screen descriptor follows the 6-byte signature.
  file.width = bytes[6] | (bytes[7] << 8);
  file.height = bytes[8] | (bytes[9] << 8);
  file.frameCount = int(count > 0xFFFF ? 0xFFFF : count);
  file.loopCount = LoopCount(decoder.get());
  if (file.width == 0 || file.height == 0 || uint64_t(file.width) * file.height > kMaxGifScreenPixels)
    return false;
  GifCanvas canvas(file.width, file.height);
  const int frames = maxFrames < file.frameCount ? maxFrames : file.frameCount;
  const uint64_t screen = uint64_t(file.width) * uint64_t(file.height);
  uint64_t spent = 0;
  // Frames composed but not yet given; given when the reading ends early.
  const Pixels* held = nullptr;
  GifFrameInfo heldInfo;
  auto finish = [&](bool ok) {
    if (held) sink(heldInfo, *held);
    return ok;
  };
  for (int i = 0; i < frames; ++i) {
    Com<IWICBitmapFrameDecode> frame;
    Com<IWICMetadataQueryReader> meta;
    if (FAILED(decoder->GetFrame(UINT(i), frame.out()))) return finish(i > 0);
    // The same budget on the frames as the decoder sizes them.
    UINT fw = 0, fh = 0;
    if (FAILED(frame->GetSize(&fw, &fh))) return finish(i > 0);
    const uint64_t cost = FrameCost(screen, fw, fh);
    if (cost > pixelBudget - spent) return finish(i > 0);
    spent += cost;
    frame->GetMetadataQueryReader(meta.out());
    GifFrameInfo info;
    int transparent = 0, transparentIndex = -1;
    QueryInt(meta.get(), L"/imgdesc/Left", info.left);
    QueryInt(meta.get(), L"/imgdesc/Top", info.top);
    QueryInt(meta.get(), L"/grctlext/Delay", info.delayCs);
    QueryInt(meta.get(), L"/grctlext/Disposal", info.disposal);
    QueryInt(meta.get(), L"/grctlext/TransparencyFlag", transparent);
    QueryInt(meta.get(), L"/grctlext/TransparentColorIndex", transparentIndex);
    Pixels image;
    if (!FramePixels(factory.get(), frame.get(), transparent != 0, transparentIndex, image)) return finish(i > 0);
    const Pixels& composed = canvas.Draw(info, image);
    // A frame with no delay after it makes one picture with the next (images
    // with a colour table per block are written so): only the whole is shown.
    if (info.delayCs == 0 && i + 1 < frames) {
      held = &composed;
      heldInfo = info;
      continue;
    }
    held = nullptr;
    if (!sink(info, composed)) break;
  }
  return true;
}

}  // namespace pixload
