// Still pictures through WIC: first frame, converted to 32-bit BGRA (or 8-bit
// grey), scaled down by WIC where the box asks for it, then packed.
#include <string.h>

#include "comscope.h"
#include "dib.h"
#include "fileread.h"
#include "orient.h"
#include "wic.h"

namespace pixload {

bool OpenWicDecoder(const std::vector<uint8_t>& bytes, Com<IWICImagingFactory>& factory,
                    Com<IWICStream>& stream, Com<IWICBitmapDecoder>& decoder) {
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return false;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.out()))))
    return false;
  if (FAILED(factory->CreateStream(stream.out()))) return false;
  if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size())))) return false;
  return SUCCEEDED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                    decoder.out()));
}

int WicBitsPerPixel(IWICImagingFactory* factory, const GUID& format) {
  Com<IWICComponentInfo> info;
  Com<IWICPixelFormatInfo> pf;
  UINT bits = 0;
  if (SUCCEEDED(factory->CreateComponentInfo(format, info.out())) &&
      SUCCEEDED(info->QueryInterface(IID_IWICPixelFormatInfo, reinterpret_cast<void**>(pf.out()))) &&
      SUCCEEDED(pf->GetBitsPerPixel(&bits)))
    return int(bits);
  return 0;
}

namespace {

bool IsGreyFormat(const GUID& f) {
  return IsEqualGUID(f, GUID_WICPixelFormatBlackWhite) || IsEqualGUID(f, GUID_WICPixelFormat2bppGray) ||
         IsEqualGUID(f, GUID_WICPixelFormat4bppGray) || IsEqualGUID(f, GUID_WICPixelFormat8bppGray) ||
         IsEqualGUID(f, GUID_WICPixelFormat16bppGray);
}

// The orientation the frame's metadata records (1 when none): by its
// property name, or by its path in a JPEG's or a TIFF's first IFD.
int WicOrientation(IWICBitmapFrameDecode* frame) {
  Com<IWICMetadataQueryReader> reader;
  if (FAILED(frame->GetMetadataQueryReader(reader.out())) || !reader) return 1;
  static const wchar_t* const kNames[] = {L"System.Photo.Orientation", L"/app1/ifd/{ushort=274}",
                                          L"/ifd/{ushort=274}"};
  for (const wchar_t* name : kNames) {
    PROPVARIANT v;
    PropVariantInit(&v);
    int value = 0;
    if (SUCCEEDED(reader->GetMetadataByName(name, &v))) {
      if (v.vt == VT_UI2) value = v.uiVal;
      else if (v.vt == VT_UI4) value = int(v.ulVal);
      else if (v.vt == VT_UI1) value = v.bVal;
    }
    PropVariantClear(&v);
    if (value >= 1 && value <= 8) return value;
  }
  return 1;
}

}  // namespace

bool WicFrameWithinBudget(uint64_t width, uint64_t height, int bitsPerPixel, bool reducedByScaler) {
  if (width == 0 || height == 0 || width * height > uint64_t(kMaxDecodedPixels)) return false;
  // The decoder may hold the whole frame as decoded (a TIFF of one strip, a
  // GIF); an unknown format is taken at 64 bits a pixel, the widest WIC has.
  const uint64_t bits = bitsPerPixel > 0 ? uint64_t(bitsPerPixel) : 64;
  uint64_t bytes = (width * bits + 7) / 8 * height;
  // A frame copied whole is held once more at 32 bits a pixel.
  if (!reducedByScaler) bytes += width * height * 4;
  return bytes <= kMaxWicLoadBytes;
}

bool CopyWicPixels(IWICImagingFactory* factory, IWICBitmapSource* source, bool grey, Pixels& out) {
  UINT w = 0, h = 0;
  if (FAILED(source->GetSize(&w, &h)) || w == 0 || h == 0 || uint64_t(w) * h > uint64_t(kMaxDecodedPixels))
    return false;
  // Always through 32bppBGRA: Wine's converter has no way from 1-bit grey
  // to 8bppGray, but every format reaches BGRA.
  WICPixelFormatGUID have;
  if (FAILED(source->GetPixelFormat(&have))) return false;
  Com<IWICFormatConverter> conv;
  IWICBitmapSource* from = source;
  if (!IsEqualGUID(have, GUID_WICPixelFormat32bppBGRA)) {
    if (FAILED(factory->CreateFormatConverter(conv.out())) ||
        FAILED(conv->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeCustom)))
      return false;
    from = conv.get();
  }
  out.width = int(w);
  out.height = int(h);
  out.channels = 4;
  out.data.assign(out.stride() * h, 0);
  if (FAILED(from->CopyPixels(nullptr, UINT(out.stride()), UINT(out.data.size()), out.data.data()))) return false;
  if (grey) {
    // One channel: the green of the grey.
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) out.data[i] = out.data[4 * i + 1];
    out.data.resize(n);
    out.channels = 1;
  }
  return true;
}

MemHandle LoadWithWic(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return 0;
  ComScope com;
  if (!com.usable()) return 0;
  Com<IWICImagingFactory> factory;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  if (!OpenWicDecoder(bytes, factory, stream, decoder)) return 0;
  Com<IWICBitmapFrameDecode> frame;
  UINT w = 0, h = 0;
  WICPixelFormatGUID format;
  if (FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 ||
      FAILED(frame->GetPixelFormat(&format)))
    return 0;
  const bool grey = IsGreyFormat(format);
  const int bits = WicBitsPerPixel(factory.get(), format);
  // Fitted as shown, scaled as stored (axes swapped for a quarter turn).
  const int orientation = WicOrientation(frame.get());
  int64_t shownW = 0, shownH = 0;
  ShownSize(w, h, orientation, &shownW, &shownH);
  int shownFitW = 0, shownFitH = 0;
  if (!FittedSize(shownW, shownH, BoxOf(request), grey ? 8 : 24, &shownFitW, &shownFitH)) return 0;
  const int fw = SwapsAxes(orientation) ? shownFitH : shownFitW, fh = SwapsAxes(orientation) ? shownFitW : shownFitH;
  const bool reduce = uint64_t(fw) * fh < uint64_t(w) * h && bits >= 8;
  // The frame's own size, before anything is decoded: the scaler in front of
  // it would otherwise hide a picture of any size behind a small output.
  if (!WicFrameWithinBudget(w, h, bits, reduce)) return 0;

  // Reduce through WIC's scaler on the frame as decoded, so that only the
  // reduced picture is converted; enlarge ourselves. Frames of fewer than 8
  // bits go whole through the converter and are reduced by us: Wine fails
  // partial copies of them.
  Com<IWICBitmapScaler> scaler;
  IWICBitmapSource* source = frame.get();
  if (reduce) {
    if (FAILED(factory->CreateBitmapScaler(scaler.out())) ||
        FAILED(scaler->Initialize(source, UINT(fw), UINT(fh), WICBitmapInterpolationModeFant)))
      return 0;
    source = scaler.get();
  }
  Pixels pixels;
  if (!CopyWicPixels(factory.get(), source, grey, pixels)) return 0;
  FillInfo(info, uint32_t(shownW), uint32_t(shownH), bits ? bits : grey ? 8 : 32, 0);
  return BuildPackedDib(pixels, shownFitW, shownFitH, orientation);
}

}  // namespace pixload
