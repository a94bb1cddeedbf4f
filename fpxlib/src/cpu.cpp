#include "cpu.h"

namespace fpx {

namespace {

CpuFeatures ask() {
  CpuFeatures c;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  c.ssse3 = __builtin_cpu_supports("ssse3");
  c.avx = __builtin_cpu_supports("avx");
  c.avx2 = __builtin_cpu_supports("avx2");
#endif
  return c;
}

// Asked when the module starts, at namespace scope: a function-local static
// would need the runtime's guard, which the shipped libraries do without.
const CpuFeatures features = ask();

}  // namespace

const CpuFeatures& cpu() { return features; }

}  // namespace fpx
