// pixworker.exe: the image library's helper process. The library starts it
// with the name of a channel (a section and two events) and its own process
// id; it decodes one request at a time and answers through the channel.
// Whatever a file does here (a crash, a hang, memory without end) ends this
// process, never the library's: a crash ends it at once, without a report,
// and it ends when the library's process does.
#include <windows.h>
#include <objbase.h>
#include <wchar.h>

#include "channel.h"
#include "serve.h"

namespace {

using namespace pixload;

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

DWORD WINAPI WatchParent(void* parent) {
  WaitForSingleObject(static_cast<HANDLE>(parent), INFINITE);
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}

HANDLE OpenNamed(const wchar_t* base, const wchar_t* suffix, bool section) {
  wchar_t name[128];
  if (swprintf(name, 128, L"%ls.%ls", base, suffix) < 0) return nullptr;
  return section ? OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name)
                 : OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
}

int Run(const wchar_t* base, DWORD parentId) {
  const HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parentId);
  if (!parent) return 1;
  const HANDLE section = OpenNamed(base, L"map", true);
  const HANDLE request = OpenNamed(base, L"req", false);
  const HANDLE reply = OpenNamed(base, L"rep", false);
  if (!section || !request || !reply) return 1;
  auto* view = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, channel::kSectionBytes));
  if (!view) return 1;
  auto* header = reinterpret_cast<channel::Header*>(view);
  if (header->magic != channel::kMagic) return 1;
  // A decode that hangs cannot wait for the loop below to see the parent go.
  const HANDLE watcher = CreateThread(nullptr, 64 * 1024, WatchParent, parent, 0, nullptr);
  if (!watcher) return 1;
  CloseHandle(watcher);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // for WIC
  uint8_t* data = view + channel::kHeaderBytes;
  for (;;) {
    const HANDLE waits[2] = {request, parent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
    channel::Request r;
    memcpy(&r, &header->request, sizeof r);
    r.path[sizeof r.path - 1] = 0;
    channel::Reply answer;
    pixworker::Serve(r, answer, data);
    memcpy(&header->reply, &answer, sizeof answer);
    SetEvent(reply);
  }
  return 0;
}

// The command line is "PROGRAM" CHANNEL PARENT-ID, as the library writes it
// (read here without the shell's parser, whose library costs a start).
bool ParseCommandLine(const wchar_t* line, wchar_t (&channel)[96], DWORD* parentId) {
  if (*line++ != L'"') return false;
  while (*line && *line != L'"') ++line;
  if (*line++ != L'"' || *line++ != L' ') return false;
  size_t n = 0;
  while (*line && *line != L' ' && n + 1 < 96) channel[n++] = *line++;
  channel[n] = 0;
  if (n == 0 || *line++ != L' ') return false;
  wchar_t* end = nullptr;
  *parentId = DWORD(wcstoul(line, &end, 10));
  return end != line && *end == 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnCrash);
  wchar_t channel[96];
  DWORD parentId = 0;
  if (!ParseCommandLine(GetCommandLineW(), channel, &parentId)) return 2;
  return Run(channel, parentId);
}
