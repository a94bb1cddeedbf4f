// Prints the registry entries that DllRegisterServer writes and the key trees
// that DllUnregisterServer deletes, from the same plan the library runs, so
// that the installer packages declare exactly what registration does.
//   regplan MODULE_PATH
// One line per entry, fields separated by tabs, keys under HKEY_CLASSES_ROOT:
//   value <key> <value name, empty for the default value> <data>
//   tree  <key>
#include <windows.h>
#include <objbase.h>
#include <stdio.h>

#include "peektip_clsid.h"
#include "tiplogic.h"

namespace {

// The class id text as StringFromCLSID gives it, in ANSI characters.
bool ClassIdText(char* buffer, int size) {
  LPOLESTR wide = nullptr;
  if (FAILED(StringFromCLSID(CLSID_ThumbnailTip, &wide)) || wide == nullptr) return false;
  const bool ok = WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, size, nullptr, nullptr) > 0;
  CoTaskMemFree(wide);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: regplan MODULE_PATH\n");
    return 2;
  }
  char clsid[39];
  if (!ClassIdText(clsid, sizeof clsid)) return 1;
  peektip::RegistrationText text;
  peektip::RegValue values[peektip::kMaxRegValues];
  const int count = peektip::PlanRegistration(clsid, argv[1], peektip::kTipServerName,
                                              peektip::kTipThreadingModel, text, values);
  if (count == 0) return 1;
  for (int i = 0; i < count; ++i) {
    const peektip::RegValue& v = values[i];
    printf("value\t%s%s%s\t%s\t%s\n", v.keyPath, v.subkey ? "\\" : "", v.subkey ? v.subkey : "",
           v.valueName ? v.valueName : "", v.data);
  }
  const char* trees[peektip::kMaxRegValues];
  const int treeCount = peektip::PlanUnregistration(clsid, text, trees);
  if (treeCount == 0) return 1;
  for (int i = 0; i < treeCount; ++i) printf("tree\t%s\n", trees[i]);
  return fflush(stdout) == 0 ? 0 : 1;
}
