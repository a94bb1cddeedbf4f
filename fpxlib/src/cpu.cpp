#include "cpu.h"

namespace fpx {

const CpuFeatures& cpu() {
  static const CpuFeatures f = [] {
    CpuFeatures c;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    c.ssse3 = __builtin_cpu_supports("ssse3");
    c.avx = __builtin_cpu_supports("avx");
    c.avx2 = __builtin_cpu_supports("avx2");
#endif
    return c;
  }();
  return f;
}

}  // namespace fpx
