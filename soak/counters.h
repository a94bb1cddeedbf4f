// What a long-lived host process holds, counted by means that work under Wine
// as well as on Windows (GetGuiResources, GetProcessHandleCount and
// PrivateUsage answer 0 there): the GDI handle table the PEB points to,
// window enumeration, GetHandleInformation over handle values, HeapWalk over
// every heap, VirtualQuery over the address space, and TlsAlloc until none is
// left.
#pragma once
#include <windows.h>

#include <stdint.h>

namespace soak {

struct Counters {
  int64_t gdiObjects;     // live entries of the GDI handle table; -1 if unknown
  int64_t windows;        // windows of this process, children included
  int64_t handles;        // kernel handles
  int64_t heapBytes;      // bytes in busy blocks of every heap
  int64_t heapBlocks;     // busy blocks of every heap
  int64_t privateCommit;  // committed private bytes
  int64_t freeTls;        // TLS indexes TlsAlloc can still give
  int64_t tempFiles;      // fpx*.tmp and the helpers' pixload-* folders in the temporary folder
  int64_t popups;         // windows of the popup class in this process
  int64_t children;       // running processes started by this one (the image library's helpers)
};

enum Counter {
  kGdi, kWindows, kHandles, kHeapBytes, kHeapBlocks, kCommit, kFreeTls, kTempFiles, kPopups, kChildren,
  kCounterCount
};

const char* CounterName(int c);
int64_t CounterValue(const Counters& s, int c);

int64_t CountGdiObjects();
int64_t CountWindows(const char* className = nullptr);
int64_t CountHandles();
void CountHeap(int64_t* bytes, int64_t* blocks);
int64_t CountPrivateCommit();
int64_t CountFreeTlsIndexes();
int64_t CountTempFiles(const char* pattern = "fpx*.tmp");
int64_t CountChildProcesses();

Counters Sample();

// The module's references: how many FreeLibrary calls it takes to unload it
// (0 when it is not loaded). Unloads it.
int ReleaseAllReferences(const char* module);

}  // namespace soak
