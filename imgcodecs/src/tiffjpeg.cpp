// JPEG-compressed TIFF strips and tiles: each one a JPEG image whose tables
// usually sit once in the JPEGTables field. One libjpeg decompressor serves
// every strip: the tables are read into it first and stay while each strip
// is read as an image of its own. libjpeg reports errors by longjmp: every
// call into it is made under a setjmp in the same function, with no object
// that has a destructor in between.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include <new>

#include "tiffchunk.h"

namespace imgcodecs {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void OnError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
// Data that ends early is an error (libjpeg would show the rest grey); other
// warnings about data it recovers from are not.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}
void OnOutput(j_common_ptr) {}

constexpr long kMaxMemory = 64l << 20;

class JpegStream : public ChunkStream {
 public:
  JpegStream(bool ycbcr, int components, uint32_t width, uint32_t rows)
      : ycbcr_(ycbcr), components_(components), width_(width), rows_(rows) {}
  ~JpegStream() override {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }

  bool Init(const uint8_t* tables, size_t size) {
    cinfo_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = OnError;
    err_.pub.emit_message = OnMessage;
    err_.pub.output_message = OnOutput;
    if (setjmp(err_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    // A progressive strip holds every coefficient of itself; past this its
    // decoding fails rather than taking more.
    cinfo_.mem->max_memory_to_use = kMaxMemory;
    // The stream's bytes stay in the file: up to 4 GiB, the size of a strip.
    if (tables && size > 0) {
      jpeg_mem_src(&cinfo_, tables, static_cast<unsigned long>(size));
      if (jpeg_read_header(&cinfo_, FALSE) != JPEG_HEADER_TABLES_ONLY) return false;
    }
    return true;
  }

  void Scale(int eighths) override { scale_ = eighths; }

  void Start(const uint8_t* p, size_t n) override {
    status_ = CodecStatus::Malformed;
    if (!created_) return;
    if (setjmp(err_.jump)) {
      jpeg_abort_decompress(&cinfo_);
      return;
    }
    jpeg_abort_decompress(&cinfo_);  // the strip before, if any; the tables stay
    if (n == 0) {
      status_ = CodecStatus::Truncated;
      return;
    }
    jpeg_mem_src(&cinfo_, p, static_cast<unsigned long>(n));
    if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) return;
    if (cinfo_.num_components != components_ || cinfo_.image_width != width_ || cinfo_.image_height > rows_) return;
    // As stored, unless the samples are YCbCr (libjpeg guesses otherwise
    // from the components' ids).
    cinfo_.jpeg_color_space = ycbcr_ ? JCS_YCbCr : components_ == 1 ? JCS_GRAYSCALE : JCS_UNKNOWN;
    cinfo_.out_color_space = ycbcr_ ? JCS_RGB : components_ == 1 ? JCS_GRAYSCALE : JCS_UNKNOWN;
    cinfo_.dct_method = JDCT_ISLOW;
    cinfo_.scale_num = unsigned(scale_);
    cinfo_.scale_denom = 8;
    jpeg_start_decompress(&cinfo_);
    if (cinfo_.output_components != components_ || cinfo_.output_width != OutWidth()) return;
    status_ = CodecStatus::Ok;
  }

  CodecStatus Fill(uint8_t* out, size_t n) override {
    if (status_ != CodecStatus::Ok) return status_;
    if (n != size_t(OutWidth()) * size_t(components_)) return status_ = CodecStatus::Malformed;
    if (setjmp(err_.jump)) return status_ = CodecStatus::Malformed;
    if (cinfo_.output_scanline >= cinfo_.output_height) return status_ = CodecStatus::Truncated;
    JSAMPROW row = out;
    if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) return status_ = CodecStatus::Truncated;
    return CodecStatus::Ok;
  }

  CodecStatus Skip(size_t n) override {
    if (status_ != CodecStatus::Ok || n == 0) return status_;
    const size_t rowBytes = size_t(OutWidth()) * size_t(components_);
    if (n % rowBytes) return status_ = CodecStatus::Malformed;
    const size_t rows = n / rowBytes;
    if (setjmp(err_.jump)) return status_ = CodecStatus::Malformed;
    if (rows > cinfo_.output_height - cinfo_.output_scanline) return status_ = CodecStatus::Truncated;
    if (jpeg_skip_scanlines(&cinfo_, JDIMENSION(rows)) != rows) return status_ = CodecStatus::Truncated;
    return CodecStatus::Ok;
  }

 private:
  uint32_t OutWidth() const { return uint32_t((uint64_t(width_) * unsigned(scale_) + 7) / 8); }

  jpeg_decompress_struct cinfo_;
  ErrorManager err_;
  bool created_ = false;
  bool ycbcr_;
  int components_;
  uint32_t width_, rows_;
  int scale_ = 8;
  CodecStatus status_ = CodecStatus::Malformed;
};

}  // namespace

std::unique_ptr<ChunkStream> MakeJpegStream(const uint8_t* tables, size_t tablesSize, bool ycbcr, int components,
                                            uint32_t width, uint32_t rows) {
  std::unique_ptr<JpegStream> s(new (std::nothrow) JpegStream(ycbcr, components, width, rows));
  if (!s || !s->Init(tables, tablesSize)) return nullptr;
  return s;
}

}  // namespace imgcodecs
