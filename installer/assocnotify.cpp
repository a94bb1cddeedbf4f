// Run by the installer after install and after removal: tells the shell that
// file associations changed, as DllRegisterServer does, so that open folder
// windows pick up the new info-tip handlers at once.
#include <windows.h>
#include <shlobj.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return 0;
}
