/*
 * Counts what this process holds, each counter by its own walk. It reads the GDI table reached
 * through the PEB, enumerates windows filtered by process id and optionally by class, probes
 * handle values, walks every heap under its lock, queries the address space, exhausts TLS indexes
 * and matches temp-folder patterns. Sample runs them all into one Counters snapshot, and
 * CounterName and CounterValue index a snapshot by the Counter enum so callers can loop over every
 * counter. Only ReleaseAllReferences changes state, freeing a module until it is gone.
 */
#include "counters.h"

#include <winternl.h>

#include "processmemory.h"

namespace soak {

namespace {

// The shared GDI handle table of the process: 65,536 entries of 24 bytes
// with the object type in byte 14, 0 for a free entry.
const size_t kGdiEntries = 0x10000;
const size_t kGdiEntrySize = 24;
const size_t kGdiTypeOffset = 14;

const BYTE* GdiHandleTable() {
  PROCESS_BASIC_INFORMATION pbi = {};
  if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &pbi, sizeof pbi, nullptr) != 0)
    return nullptr;
  const BYTE* peb = reinterpret_cast<const BYTE*>(pbi.PebBaseAddress);
  if (peb == nullptr) return nullptr;
  // Picks the PEB field that holds the table's address, one offset for each pointer width.
  const size_t offset = sizeof(void*) == 8 ? 0xF8 : 0x94;
  return *reinterpret_cast<const BYTE* const*>(peb + offset);
}

struct WindowCount {
  DWORD pid;
  const char* className;
  int64_t n;
};

// Counts w only if it belongs to c->pid and, when a class name is given, its class matches
// exactly.
void CountOne(HWND w, WindowCount* c) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != c->pid) return;
  if (c->className != nullptr) {
    char name[64];
    if (GetClassNameA(w, name, sizeof name) <= 0 || lstrcmpA(name, c->className) != 0) return;
  }
  ++c->n;
}

BOOL CALLBACK OnChild(HWND w, LPARAM p) {
  CountOne(w, reinterpret_cast<WindowCount*>(p));
  return TRUE;
}

BOOL CALLBACK OnTop(HWND w, LPARAM p) {
  CountOne(w, reinterpret_cast<WindowCount*>(p));
  // EnumChildWindows visits every descendant, not just direct children, so nested windows are each
  // counted once through OnChild.
  EnumChildWindows(w, OnChild, p);
  return TRUE;
}

}  // namespace

const char* CounterName(int c) {
  static const char* const names[kCounterCount] = {"gdi",    "windows", "handles", "heap_bytes", "heap_blocks",
                                                   "commit", "free_tls", "temp_files", "popups",
                                                   "children"};
  // An out-of-range index gives "?" instead of reading past the table.
  return c >= 0 && c < kCounterCount ? names[c] : "?";
}

int64_t CounterValue(const Counters& s, int c) {
  switch (c) {
    case kGdi: return s.gdiObjects;
    case kWindows: return s.windows;
    case kHandles: return s.handles;
    case kHeapBytes: return s.heapBytes;
    case kHeapBlocks: return s.heapBlocks;
    case kCommit: return s.privateCommit;
    case kFreeTls: return s.freeTls;
    case kTempFiles: return s.tempFiles;
    case kPopups: return s.popups;
    case kChildren: return s.children;
    default: return 0;
  }
}

int64_t CountGdiObjects() {
  const BYTE* table = GdiHandleTable();
  if (table == nullptr) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < kGdiEntries; ++i)
    if (table[i * kGdiEntrySize + kGdiTypeOffset] != 0) ++n;
  return n;
}

int64_t CountWindows(const char* className) {
  WindowCount c = {GetCurrentProcessId(), className, 0};
  EnumWindows(OnTop, reinterpret_cast<LPARAM>(&c));
  return c.n;
}

int64_t CountHandles() {
  int64_t n = 0;
  DWORD flags;
  // Only the values 4 through 0xFFFC, in steps of 4, are probed; each one GetHandleInformation
  // accepts counts once.
  for (uintptr_t v = 4; v < 0x10000; v += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
  return n;
}

void CountHeap(int64_t* bytes, int64_t* blocks) {
  *bytes = 0;
  *blocks = 0;
  HANDLE heaps[256];
  // At most 256 heaps are walked; if GetProcessHeaps reports more, the i < 256 bound keeps the
  // loop inside the array.
  const DWORD n = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < n && i < 256; ++i) {
    // HeapLock holds the heap still for the walk; a heap that cannot be locked is skipped.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e = {};
    while (HeapWalk(heaps[i], &e)) {
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        *bytes += e.cbData;
        ++*blocks;
      }
    }
    HeapUnlock(heaps[i]);
  }
}

int64_t CountPrivateCommit() {
  int64_t total = 0;
  MEMORY_BASIC_INFORMATION mbi;
  const BYTE* p = nullptr;
  while (VirtualQuery(p, &mbi, sizeof mbi) == sizeof mbi) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += mbi.RegionSize;
    const BYTE* next = static_cast<const BYTE*>(mbi.BaseAddress) + mbi.RegionSize;
    // Stops if the next region would not lie past the current one, as when the address wraps at
    // the top of the space.
    if (next <= p) break;
    p = next;
  }
  return total;
}

int64_t CountFreeTlsIndexes() {
  DWORD taken[2048];
  int64_t n = 0;
  // Takes every free index, up to 2048, then frees them all, so the count leaves the process as it
  // found it; the result is capped at 2048.
  while (n < 2048) {
    const DWORD i = TlsAlloc();
    if (i == TLS_OUT_OF_INDEXES) break;
    taken[n++] = i;
  }
  for (int64_t i = 0; i < n; ++i) TlsFree(taken[i]);
  return n;
}

int64_t CountTempFiles(const char* pattern) {
  char path[MAX_PATH + 16];
  const DWORD n = GetTempPathA(MAX_PATH, path);
  // n is the path's length: 0 means failure, and MAX_PATH or more leaves no room for the pattern,
  // so -1 marks the count as unknown.
  if (n == 0 || n >= MAX_PATH) return -1;
  lstrcatA(path, pattern);
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(path, &fd);
  // No match counts as 0, not unknown; folders that match the pattern count too.
  if (find == INVALID_HANDLE_VALUE) return 0;
  int64_t count = 0;
  do ++count;
  while (FindNextFileA(find, &fd));
  FindClose(find);
  return count;
}

int64_t CountChildProcesses() {
  int64_t n = 0;
  ForEachChildProcess([&](DWORD, const char*) { ++n; });
  return n;
}

Counters Sample() {
  Counters s = {};
  s.gdiObjects = CountGdiObjects();
  s.windows = CountWindows();
  s.handles = CountHandles();
  CountHeap(&s.heapBytes, &s.heapBlocks);
  s.privateCommit = CountPrivateCommit();
  s.freeTls = CountFreeTlsIndexes();
  // Sums the default fpx*.tmp pattern with pixload-*; a -1 from either lowers the sum.
  s.tempFiles = CountTempFiles() + CountTempFiles("pixload-*");
  s.popups = CountWindows("ZoDibWndClass");
  s.children = CountChildProcesses();
  return s;
}

int ReleaseAllReferences(const char* module) {
  int n = 0;
  HMODULE m;
  // Each FreeLibrary drops one reference; the 100000 cap ends the loop if the module never
  // unloads.
  while ((m = GetModuleHandleA(module)) != nullptr && n < 100000) {
    FreeLibrary(m);
    ++n;
  }
  return n;
}

}  // namespace soak
