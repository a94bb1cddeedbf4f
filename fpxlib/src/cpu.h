// What the processor offers beyond the build's baseline, asked once; the
// wide pixel loops choose their versions by it.
#pragma once

namespace fpx {

struct CpuFeatures {
  bool ssse3 = false, avx = false, avx2 = false;
};
const CpuFeatures& cpu();

}  // namespace fpx
