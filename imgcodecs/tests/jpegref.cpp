/*
 * Wraps libjpeg-turbo so that errors come back as a false or empty result instead of ending the
 * process. The error manager's error_exit longjmps to a setjmp in the caller, a premature-end
 * warning is raised to an error, and messages are silenced. DecodeEighth decodes a picture at 1/8
 * scale into packed rows. Transcode reads a file's coefficient arrays and writes them again under
 * another scan script, coding or restart interval.
 */
#include "jpegref.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>
#include <jerror.h>

namespace jpegref {

namespace {

// pub must stay the first member so that cinfo->err can be cast back to the whole ErrorManager.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
void OnError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void OnMessage(j_common_ptr cinfo, int level) {
  // A negative level is a warning; JWRN_JPEG_EOF means libjpeg ran out of data and would otherwise
  // carry on with padding, so a cut file fails here.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}
void OnOutput(j_common_ptr) {}

void Quiet(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  err.pub.output_message = OnOutput;
}

}  // namespace

bool DecodeEighth(const uint8_t* data, size_t size, Eighth& out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  Quiet(err);
  cinfo.err = &err.pub;
  JSAMPROW row[1];
  // Every later libjpeg error lands here, after the struct has been created.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = 400l * 1024 * 1024;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Same 64 Mi pixel bound as the tests' kCap; four-component files are refused.
  if (uint64_t(cinfo.image_width) * cinfo.image_height > (uint64_t(64) << 20) || cinfo.num_components > 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  // JCS_EXT_BGR gives blue, green, red byte order, matching Eighth's pixels.
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  out.width = int(cinfo.output_width);
  out.height = int(cinfo.output_height);
  out.channels = int(cinfo.output_components);
  out.pixels.assign(size_t(out.width) * out.height * out.channels, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    row[0] = out.pixels.data() + size_t(cinfo.output_scanline) * out.width * out.channels;
    jpeg_read_scanlines(&cinfo, row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::vector<uint8_t> Transcode(const std::vector<uint8_t>& file, Layout layout, int restartInterval) {
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  ErrorManager serr, derr;
  Quiet(serr);
  Quiet(derr);
  src.err = &serr.pub;
  dst.err = &derr.pub;
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  // SeparateDcScans needs five scans per component, so three components use 15 of the 16 entries.
  static jpeg_scan_info scans[16];
  jpeg_create_decompress(&src);
  jpeg_create_compress(&dst);
  // Used on files that libjpeg reads: a failure here is a failed test, so the
  // buffer of a failed compression is not looked after.
  if (setjmp(serr.jump)) {
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    return {};
  }
  // Compressor errors jump here, and both objects are destroyed as on the decompressor's path.
  if (setjmp(derr.jump)) {
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    return {};
  }
  jpeg_mem_src(&src, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&src, TRUE);
  // The arrays belong to src, so src is finished only after jpeg_finish_compress has written them.
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&src);
  jpeg_copy_critical_parameters(&src, &dst);
  jpeg_mem_dest(&dst, &buf, &len);
  if (layout == Layout::SeparateDcScans) {
    // Per component: DC bits from 3 down, refined one bit a scan; then all AC.
    int n = 0;
    for (int c = 0; c < src.num_components; ++c) {
      for (int al = 3; al >= 0; --al) {
        jpeg_scan_info& s = scans[n++];
        s.comps_in_scan = 1;
        s.component_index[0] = c;
        s.Ss = s.Se = 0;
        // Ah is the previous scan's Al: 0/3, then 3/2, 2/1, 1/0 refine one bit at a time.
        s.Ah = al == 3 ? 0 : al + 1;
        s.Al = al;
      }
      jpeg_scan_info& s = scans[n++];
      s.comps_in_scan = 1;
      s.component_index[0] = c;
      s.Ss = 1;
      s.Se = 63;
      s.Ah = s.Al = 0;
    }
    dst.scan_info = scans;
    dst.num_scans = n;
  }
  if (layout == Layout::DcOnly) {
    jpeg_scan_info& sc = scans[0];
    sc.comps_in_scan = src.num_components;
    for (int c = 0; c < src.num_components; ++c) sc.component_index[c] = c;
    sc.Ss = sc.Se = sc.Ah = sc.Al = 0;
    dst.scan_info = scans;
    dst.num_scans = 1;
  }
  if (layout == Layout::Arithmetic) dst.arith_code = TRUE;
  // Arithmetic output also takes the standard progression, so it stays progressive.
  if (layout == Layout::Arithmetic || layout == Layout::Progressive) jpeg_simple_progression(&dst);
  dst.restart_interval = static_cast<unsigned>(restartInterval);
  jpeg_write_coefficients(&dst, coefs);
  jpeg_finish_compress(&dst);
  jpeg_finish_decompress(&src);
  jpeg_destroy_compress(&dst);
  jpeg_destroy_decompress(&src);
  // jpeg_mem_dest allocated buf with malloc; it is copied, then freed.
  std::vector<uint8_t> out(buf, buf + len);
  free(buf);
  return out;
}

}  // namespace jpegref
