// libFuzzer target for one decoder, chosen at build time by extension. Also
// decodes with a thumbnail hint and checks the output's invariants.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "imgcodecs.h"

namespace {

void Check(imgcodecs::DecodeFn decode, const uint8_t* data, size_t size, const imgcodecs::DecodeHint* hint) {
  using namespace imgcodecs;
  Image img;
  const CodecStatus st = decode(data, size, img, hint);
  if (st == CodecStatus::Ok) {
    const bool valid = img.width > 0 && img.height > 0 &&
                       (img.channels == 1 || img.channels == 3 || img.channels == 4) &&
                       img.pixels.size() == size_t(img.width) * img.height * img.channels &&
                       img.fileWidth >= img.width && img.fileHeight >= img.height && img.fileBitCount > 0;
    if (!valid) abort();
  } else if (!img.pixels.empty() || img.width != 0) {
    abort();
  }
}

}  // namespace

#ifdef IMGCODECS_FUZZ_PHOTO_CD
// A Photo CD pack is at least 786,432 bytes, nearly all of them the base
// image's pixels, which steer nothing in the decoder. So that each run stays
// small: an input shorter than that stands for a pack of the length its first
// byte picks (that many 255ths of the whole; 255 is the whole), its bytes at
// the start and zeros after them; and the picture is asked for at the
// smallest sampling only. Every check of the decoder is still reached.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t kPack = 96 * 2048 + 768 * 512 * 3 / 2;
  static std::vector<uint8_t> pack;
  const imgcodecs::DecodeFn decode = imgcodecs::DecoderForExtension("pcd");
  const imgcodecs::DecodeHint smallest{100, 100};
  if (size >= kPack || size == 0) {
    Check(decode, data, size, &smallest);
    return 0;
  }
  size_t length = kPack * data[0] / 255;
  if (length < size) length = size;
  pack.assign(length, 0);
  memcpy(pack.data(), data, size);
  Check(decode, pack.data(), pack.size(), &smallest);
  return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace imgcodecs;
  const DecodeFn decode = DecoderForExtension(IMGCODECS_FUZZ_EXT);
  const DecodeHint box{300, 300};
  Check(decode, data, size, nullptr);
  Check(decode, data, size, &box);
  return 0;
}
#endif
