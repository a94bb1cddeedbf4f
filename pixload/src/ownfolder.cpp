/*
 * Finds the module holding OwnFolder from the function's own address and cuts that module's file
 * path after its last backslash.
 */
#include "ownfolder.h"

#include <wchar.h>

namespace pixload {

bool OwnFolder(wchar_t (&folder)[MAX_PATH]) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnFolder), &self))
    return false;
  const DWORD n = GetModuleFileNameW(self, folder, MAX_PATH);
  // A result of MAX_PATH means the name was truncated.
  if (n == 0 || n >= MAX_PATH) return false;
  wchar_t* slash = wcsrchr(folder, L'\\');
  if (slash == nullptr) return false;
  slash[1] = 0;
  return true;
}

}  // namespace pixload
