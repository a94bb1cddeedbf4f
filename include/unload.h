// What a library of ours gives back when FreeLibrary unloads it while the
// process goes on (DllMain, DLL_PROCESS_DETACH with a null lpvReserved).
#pragma once
#include <cstddef>

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++: frees the emergency exception pool
}
#endif

// The C++ runtime's emergency exception pool (about 73 KB on x86_64, taken
// when the library loads) is freed by nothing else.
inline void ReleaseRuntimeAtUnload() {
#if defined(__GLIBCXX__)
  __gnu_cxx::__freeres();
#endif
}
