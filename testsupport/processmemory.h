// Test and benchmark support: the memory a process commits, by means that
// work under Wine as well as on Windows (Wine answers 0 for PrivateUsage of
// this process, so its own committed private regions are summed with
// VirtualQuery), and the processes it started (the image library's helpers).
#pragma once
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <stdint.h>
#include <string.h>

// Bytes of committed private memory in this process.
inline uint64_t CommittedPrivateBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION mbi;
  for (const char* p = nullptr; VirtualQuery(p, &mbi, sizeof mbi) == sizeof mbi;) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += mbi.RegionSize;
    const char* next = static_cast<const char*>(mbi.BaseAddress) + mbi.RegionSize;
    if (next <= p) break;
    p = next;
  }
  return total;
}

// Calls visit(pid, exe name) for each running process this one started.
template <class Visit>
void ForEachChildProcess(Visit visit) {
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 pe = {};
  pe.dwSize = sizeof pe;
  for (BOOL ok = Process32First(snap, &pe); ok; ok = Process32Next(snap, &pe))
    if (pe.th32ParentProcessID == GetCurrentProcessId() && pe.th32ProcessID != GetCurrentProcessId())
      visit(pe.th32ProcessID, pe.szExeFile);
  CloseHandle(snap);
}

// Committed bytes of the processes this one started (PagefileUsage, which
// Wine does answer for them).
inline uint64_t ChildrenCommittedBytes() {
  uint64_t total = 0;
  ForEachChildProcess([&](DWORD pid, const char*) {
    const HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!p) return;
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    if (GetProcessMemoryInfo(p, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc))
      total += pmc.PrivateUsage > pmc.PagefileUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
    CloseHandle(p);
  });
  return total;
}

// Running processes this one started with this program name.
inline int ChildProcessesNamed(const char* exe) {
  int n = 0;
  ForEachChildProcess([&](DWORD, const char* name) { n += _stricmp(name, exe) == 0; });
  return n;
}
