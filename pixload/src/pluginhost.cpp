// Plug-in host: a file that no loader of ours reads goes to the first *.rll
// module in this program's own folder (the image library's, beside which the
// helper process stands) that answers ZoRWPIsPlugin and whose
// ZoRWPFileIsSupport accepts its name. A plug-in is loaded for the span of
// one load and freed before it returns: nothing of it outlives the call, so
// unloading this library (which must not free other modules from its
// DllMain) leaves no plug-in loaded behind it.
#include <windows.h>

#include <wchar.h>

#include "loaders.h"
#include "ownfolder.h"

namespace pixload {

namespace {

typedef uint32_t(WINAPI* IsPluginFn)(void* descriptor);
typedef uint32_t(WINAPI* FileIsSupportFn)(const char* path);
typedef MemHandle(WINAPI* LoadDibFn)(const char* path, const DibLoadRequest* request, DibImageInfo* info);

template <class Fn>
Fn Export(HMODULE m, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

bool EndsWithRll(const wchar_t* name) {
  const size_t n = wcslen(name);
  return n > 4 && _wcsicmp(name + n - 4, L".rll") == 0;
}

// Asks the module whether it is a plug-in that reads path; loads with it if
// so. *claimed tells whether it took the file.
MemHandle TryPlugin(HMODULE m, const char* path, const DibLoadRequest* request, DibImageInfo* info,
                    bool* claimed) {
  *claimed = false;
  auto isPlugin = Export<IsPluginFn>(m, "ZoRWPIsPlugin");
  auto isSupport = Export<FileIsSupportFn>(m, "ZoRWPFileIsSupport");
  auto load = Export<LoadDibFn>(m, "ZoRWPLoadDib");
  if (!isPlugin || !isSupport || !load) return 0;
  // The descriptor is larger than any plug-in writes, and starts zeroed.
  alignas(8) unsigned char descriptor[512] = {};
  if (isPlugin(descriptor) != 1 || isSupport(path) != 1) return 0;
  *claimed = true;
  return load(path, request, info);
}

}  // namespace

MemHandle LoadWithPlugin(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  wchar_t folder[MAX_PATH];
  if (!OwnFolder(folder)) return 0;
  const size_t folderLength = wcslen(folder);
  wchar_t pattern[MAX_PATH + 8];
  wcscpy(pattern, folder);
  wcscat(pattern, L"*.rll");
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(pattern, &fd);
  if (find == INVALID_HANDLE_VALUE) return 0;
  MemHandle result = 0;
  bool claimed = false;
  do {
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !EndsWithRll(fd.cFileName)) continue;
    if (folderLength + wcslen(fd.cFileName) >= MAX_PATH) continue;
    wchar_t modulePath[MAX_PATH];
    wcscpy(modulePath, folder);
    wcscat(modulePath, fd.cFileName);
    HMODULE m = LoadLibraryW(modulePath);
    if (m == nullptr) continue;
    result = TryPlugin(m, path, request, info, &claimed);
    FreeLibrary(m);
  } while (!claimed && FindNextFileW(find, &fd));
  FindClose(find);
  return result;
}

}  // namespace pixload
