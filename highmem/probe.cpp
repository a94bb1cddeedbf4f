// highprobe: shows where blocks land. Allocates blocks of several sizes
// through Handlebank (global or virtual mode, as asked) and the C runtime,
// and fails when a block or its handle lies below 4 GiB. Run under
// highmem it proves that the mode places every block above 4 GiB.
//   highprobe global|virtual
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "handlebank.h"

namespace {

const uintptr_t kFourGiB = static_cast<uintptr_t>(1) << 32;
int failures = 0;

void Expect(const char* what, uintptr_t size, const void* p) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const bool high = at >= kFourGiB;
  printf("%-20s %10llu bytes at %p%s\n", what, static_cast<unsigned long long>(size), p, high ? "" : "  BELOW 4 GiB");
  if (!high) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (strcmp(argv[1], "global") != 0 && strcmp(argv[1], "virtual") != 0)) {
    fprintf(stderr, "usage: highprobe global|virtual\n");
    return 2;
  }
  const bool virtualMode = strcmp(argv[1], "virtual") == 0;
  ZoMemUseVirtual(virtualMode ? 1 : 0);
  const uintptr_t sizes[] = {16, 4096, 300 * 300 * 3 + 40, 16 << 20};
  for (uintptr_t size : sizes) {
    const MemHandle h = MemAlloc_R(ZO_MEM_FLAGS, size);
    if (h == 0) {
      printf("MemAlloc_R(%llu) failed\n", static_cast<unsigned long long>(size));
      ++failures;
      continue;
    }
    Expect("handle", size, reinterpret_cast<void*>(h));
    void* p = ZoMemLock(h);
    Expect("block", size, p);
    if (p != nullptr) ZoMemUnlock(h);
    ZoMemFree(h);
    void* m = malloc(size);
    Expect("malloc", size, m);
    free(m);
  }
  return failures == 0 ? 0 : 1;
}
