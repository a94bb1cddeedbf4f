// libFuzzer target for the metafile checks that stand between a file and
// GDI: the EMF picture size and record chain, the WMF layout and record
// chain, in the order the loaders apply them. Every input goes through both
// kinds. What a check accepts must hold what the loaders rely on.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "metasize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixload;
  int w = 0, h = 0;
  if (EmfPictureSize(data, size, &w, &h)) {
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768) abort();
    EmfRecordsWellFormed(data, size);
  }
  WmfLayout layout;
  if (WmfLayoutOf(data, size, &layout)) {
    if (layout.recordsOffset > size || layout.width <= 0 || layout.height <= 0) abort();
    WmfRecordsWellFormed(data + layout.recordsOffset, size - layout.recordsOffset);
  }
  return 0;
}
