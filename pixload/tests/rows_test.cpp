// The loads that stream rows through the fitter give the bitmap the old
// whole-picture road gives: each file decoded whole (imgcodecs' whole-picture
// decoders; WIC for BMP and GIF, as the library read them before), fitted by
// the same fitter, must come out byte for byte as LoadDibFromFile's bitmap,
// with the same size, bit depth and information.
#include <windows.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <imgcodecs.h>

#include <string>
#include <utility>
#include <vector>

#include "fitrule.h"
#include "format.h"
#include "rows.h"
#include "testutil.h"

using namespace pltest;
using pixload::Pixels;

namespace {

// The first frame through WIC as 32-bit blue-green-red-alpha, or one grey
// channel (the green) for grey frames, as the WIC loader took them.
bool DecodeWithWic(const std::string& path, Pixels& out) {
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* conv = nullptr;
  const std::wstring wide(path.begin(), path.end());
  UINT w = 0, h = 0;
  WICPixelFormatGUID format = {};
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) &&
            SUCCEEDED(frame->GetPixelFormat(&format)) &&
            SUCCEEDED(factory->CreateFormatConverter(&conv)) &&
            SUCCEEDED(conv->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom));
  if (ok) {
    out.width = int(w);
    out.height = int(h);
    out.channels = 4;
    out.data.assign(out.stride() * h, 0);
    ok = SUCCEEDED(conv->CopyPixels(nullptr, UINT(out.stride()), UINT(out.data.size()), out.data.data()));
  }
  const GUID greys[] = {GUID_WICPixelFormatBlackWhite, GUID_WICPixelFormat2bppGray, GUID_WICPixelFormat4bppGray,
                        GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat16bppGray};
  for (const GUID& g : greys)
    if (ok && IsEqualGUID(format, g)) {
      const size_t n = size_t(w) * h;
      for (size_t i = 0; i < n; ++i) out.data[i] = out.data[4 * i + 1];
      out.data.resize(n);
      out.channels = 1;
    }
  for (IUnknown* u : {static_cast<IUnknown*>(conv), static_cast<IUnknown*>(frame),
                      static_cast<IUnknown*>(decoder), static_cast<IUnknown*>(factory)})
    if (u) u->Release();
  return ok;
}

// The old road's picture: the whole-picture decoder of the extension.
bool DecodeWhole(const std::string& path, Pixels& out, int& bits) {
  const char* ext = pixload::ExtensionOf(path.c_str());
  if (!imgcodecs::DecoderForExtension(ext)) {
    bits = 0;
    return DecodeWithWic(path, out);
  }
  const std::vector<uint8_t> bytes = FileBytes(path);
  imgcodecs::Image img;
  if (imgcodecs::DecodeByExtension(ext, bytes.data(), bytes.size(), img) != imgcodecs::CodecStatus::Ok) return false;
  out.width = img.width;
  out.height = img.height;
  out.channels = img.channels;
  out.data.swap(img.pixels);
  if (out.channels >= 3)
    for (size_t i = 0; i < out.data.size(); i += size_t(out.channels)) std::swap(out.data[i], out.data[i + 2]);
  bits = img.fileBitCount;
  return true;
}

TEST(PixloadRows, StreamedLoadsMatchTheWholePictureRoad) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct Case {
    const char* name;
    int bits;  // reported bit depth
  };
  const Case kinds[] = {
      {".bmp", 24},     {"-rle8.bmp", 8}, {"-4bit.bmp", 4},  {"-alpha.bmp", 32},  {".gif", 8},
      {"-il.gif", 8},   {".tga", 24},     {"-rle.tga", 24},  {"-pal.tga", 8},     {".pcx", 24},
      {"-pal.pcx", 8},  {".sgi", 24},     {"-rle.sgi", 24},  {".psd", 24},        {"-rle.psd", 24},
      {"-grey.psd", 8}, {".png", 24},      {"-il.png", 24},   {"-alpha.png", 32},  {"-grey.png", 8},
      {"-pal.png", 8},  {"-16.png", 48},   {".tif", 24},      {"-lzw.tif", 24},    {"-packbits.tif", 24},
      {"-tiles.tif", 24}, {"-grey.tif", 8}, {"-pal.tif", 8},   {"-16.tif", 48},     {"-zip.tif", 24},
      {"-zip16.tif", 48},
  };
  for (const char* base : {"photo", "small"}) {
    for (const Case& c : kinds) {
      const std::string name = std::string(base) + c.name;
      const std::string path = Sample(name);
      Pixels whole;
      int bits = 0;
      ASSERT_TRUE(DecodeWhole(path, whole, bits)) << name;
      const DibLoadRequest box = Box(300, 300);
      DibImageInfo info = {};
      const MemHandle h = LoadDibFromFile(path.c_str(), &box, &info);
      ASSERT_NE(h, 0u) << name;
      const Dib d = Read(h);
      ZoMemFree(h);
      EXPECT_EQ(info.dwWidth, uint32_t(whole.width)) << name;
      EXPECT_EQ(info.dwHeight, uint32_t(whole.height)) << name;
      EXPECT_EQ(info.wBitCount, c.bits) << name;
      if (bits) {
        EXPECT_EQ(info.wBitCount, bits) << name;
      }
      const FitSize fit = FitIntoBox(whole.width, whole.height, 300, 300);
      ASSERT_EQ(d.h.biWidth, fit.width) << name;
      ASSERT_EQ(d.h.biHeight, fit.height) << name;
      ASSERT_EQ(d.h.biBitCount, whole.channels == 1 ? 8 : 24) << name;
      // The reference: the whole picture through the same fitter.
      const size_t stride = d.stride();
      std::vector<uint8_t> rows(stride * size_t(fit.height), 0);
      pixload::PixelsSource source(whole);
      ASSERT_TRUE(pixload::FitRows(source, int(fit.width), int(fit.height),
                                   rows.data() + stride * size_t(fit.height - 1), -ptrdiff_t(stride)));
      const uint8_t* got = d.block.data() + DIB_HEADER_SIZE + 4 * d.h.biClrUsed;
      for (int y = 0; y < fit.height; ++y)
        ASSERT_EQ(memcmp(got + stride * y, rows.data() + stride * y, stride), 0) << name << " stored row " << y;
    }
  }
  CoUninitialize();
}

}  // namespace
