// PNG, TGA, PCX, SGI, PSD, BMP, TIFF and GIF stills through the imgcodecs row
// decoders over the mapped file, fitted row by row, so that no loader holds
// the whole picture; Photo CD through its whole-picture decoder, given the
// box as a hint so that it may subsample.
#include <imgcodecs.h>
#include <imgrows.h>

#include <memory>

#include "dib.h"
#include "fileread.h"
#include "format.h"
#include "inflateahead.h"
#include "loaders.h"

namespace pixload {

namespace {

// A row decoder as the fitter's source: R,G,B[,A] rows to blue-green-red.
class DecoderSource : public RowSource {
 public:
  explicit DecoderSource(imgcodecs::RowDecoder& d) : d_(d) {
    width = d.width;
    height = d.height;
    channels = d.channels;
    bottomUp = d.bottomUp;
  }
  void Plan(const std::vector<bool>& wanted) override { d_.Plan(wanted); }
  void PlanColumns(const std::vector<bool>& wanted) override { d_.PlanColumns(wanted); }
  bool ReadRow(int y, uint8_t* dst) override {
    if (d_.ReadRow(uint32_t(y), dst) != imgcodecs::CodecStatus::Ok) return false;
    if (channels >= 3)
      for (int x = 0; x < width; ++x) std::swap(dst[x * channels], dst[x * channels + 2]);
    return true;
  }

 private:
  imgcodecs::RowDecoder& d_;
};

MemHandle FitDecoder(imgcodecs::RowDecoder& rows, const DibLoadRequest* request, DibImageInfo* info, int frames) {
  if (rows.width <= 0 || rows.height <= 0 || (rows.channels != 1 && rows.channels != 3 && rows.channels != 4))
    return 0;
  // Fitted as shown: a picture turned a quarter is fitted with its axes swapped.
  int64_t shownW = 0, shownH = 0;
  ShownSize(rows.width, rows.height, rows.orientation, &shownW, &shownH);
  int fw = 0, fh = 0;
  if (!FittedSize(shownW, shownH, BoxOf(request), rows.channels == 1 ? 8 : 24, &fw, &fh)) return 0;
  // A decoder that can give a smaller picture still covering the fitted
  // size (JPEG-compressed TIFF) decodes that one, as stored; the caption
  // keeps the file's size.
  int64_t storedW = 0, storedH = 0;
  ShownSize(fw, fh, rows.orientation, &storedW, &storedH);  // a quarter turn back is the same swap
  if (rows.Reduce(int(storedW), int(storedH)) && (rows.width < storedW || rows.height < storedH)) return 0;
  DecoderSource source(rows);
  const MemHandle h = BuildPackedDib(source, fw, fh, rows.orientation);
  // What the fitter did not ask is decoded to its end: a truncated stream is
  // refused whichever rows the fit sampled.
  if (h && rows.Finish() != imgcodecs::CodecStatus::Ok) {
    ZoMemFree(h);
    return 0;
  }
  if (h) FillInfo(info, uint32_t(shownW), uint32_t(shownH), rows.fileBitCount, frames);
  return h;
}

MemHandle LoadWholePicture(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return 0;
  const Box box = BoxOf(request);
  imgcodecs::DecodeHint hint;
  hint.maxWidth = box.width > 0 && box.height > 0 ? box.width : 0;
  hint.maxHeight = box.width > 0 && box.height > 0 ? box.height : 0;
  imgcodecs::Image image;
  if (imgcodecs::DecodeByExtension(ExtensionOf(path), bytes.data(), bytes.size(), image, &hint) !=
          imgcodecs::CodecStatus::Ok ||
      image.width <= 0 || image.height <= 0)
    return 0;
  const int ch = image.channels;
  if ((ch != 1 && ch != 3 && ch != 4) ||
      image.pixels.size() < size_t(image.width) * size_t(image.height) * size_t(ch))
    return 0;
  // The size in the file; the decoder may have given a subsampled picture.
  const int fileW = image.fileWidth > 0 ? image.fileWidth : image.width;
  const int fileH = image.fileHeight > 0 ? image.fileHeight : image.height;
  int fw = 0, fh = 0;
  if (!FittedSize(fileW, fileH, box, ch == 1 ? 8 : 24, &fw, &fh)) return 0;
  // R,G,B[,A] to blue-green-red[-alpha].
  Pixels pixels;
  pixels.width = image.width;
  pixels.height = image.height;
  pixels.channels = ch;
  pixels.data.swap(image.pixels);
  pixels.data.resize(pixels.stride() * size_t(pixels.height));
  if (ch >= 3)
    for (size_t i = 0; i < pixels.data.size(); i += size_t(ch)) std::swap(pixels.data[i], pixels.data[i + 2]);
  FillInfo(info, uint32_t(fileW), uint32_t(fileH), image.fileBitCount > 0 ? image.fileBitCount : ch * 8, 0);
  return BuildPackedDib(pixels, fw, fh);
}

}  // namespace

MemHandle LoadWithCodecs(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  try {
    const imgcodecs::OpenRowsFn open = imgcodecs::RowDecoderForExtension(ExtensionOf(path));
    if (!open) return LoadWholePicture(path, request, info);
    MappedFile file;
    if (!file.Open(path)) return 0;
    SideThreadOnWorker side;  // outlives the decoder
    std::unique_ptr<imgcodecs::RowDecoder> rows;
    const imgcodecs::CodecStatus st = open(file.data(), file.size(), rows);
    // BMPs and TIFFs of kinds the row decoders leave alone (embedded JPEG or
    // PNG; Deflate, JPEG, CMYK or YCbCr TIFFs ...) go to WIC.
    if (st == imgcodecs::CodecStatus::Unsupported &&
        (open == imgcodecs::OpenBmpRows || open == imgcodecs::OpenTiffRows))
      return LoadWithWic(path, request, info);
    if (st != imgcodecs::CodecStatus::Ok) return 0;
    rows->UseSideThread(&side);
    return FitDecoder(*rows, request, info, 0);
  } catch (...) {
    return 0;
  }
}

// Big pictures inflate on a worker thread while this one unfilters and fits.
MemHandle LoadPng(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  try {
    MappedFile file;
    if (!file.Open(path)) return 0;
    InflateOnWorker ahead;
    std::unique_ptr<imgcodecs::RowDecoder> rows;
    if (imgcodecs::OpenPngRows(file.data(), file.size(), rows, &ahead) != imgcodecs::CodecStatus::Ok) return 0;
    return FitDecoder(*rows, request, info, 0);
  } catch (...) {
    return 0;
  }
}

MemHandle LoadGifStill(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  try {
    MappedFile file;
    if (!file.Open(path)) return 0;
    std::unique_ptr<imgcodecs::RowDecoder> rows;
    int frames = 0;
    if (imgcodecs::OpenGifRows(file.data(), file.size(), rows, &frames) != imgcodecs::CodecStatus::Ok) return 0;
    return FitDecoder(*rows, request, info, frames > 1 ? frames : 0);
  } catch (...) {
    return 0;
  }
}

}  // namespace pixload
