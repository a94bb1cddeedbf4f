// The folder of the module (DLL or program) that holds this code.
#pragma once
#include <windows.h>

namespace pixload {

// The folder with a trailing backslash; false if it is too long.
bool OwnFolder(wchar_t (&folder)[MAX_PATH]);

}  // namespace pixload
