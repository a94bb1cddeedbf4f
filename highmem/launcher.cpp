// highmem: runs a program with the whole address space below 4 GiB taken, so
// that every block its libraries allocate lies above 4 GiB and a pointer or
// handle cut to 32 bits shows at once (Windows' top-down allocation testing
// does the same job; under Wine everything would otherwise land below 4 GiB).
//   highmem PROGRAM [ARGS...]
// With ZO_HIGHMEM_TARGET set, highmem runs that program with all of its own
// arguments instead (so that it can stand in for a program another one starts).
// The program is created suspended, every free region below 4 GiB in it is
// reserved before its first thread loads a library, and then it runs; the
// exit code is the program's.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

const ULONGLONG kFourGiB = 0x100000000ULL;
const ULONGLONG kGranularity = 0x10000;

// The command line after the first token (this program's name).
const char* ArgumentsTail() {
  const char* p = GetCommandLineA();
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Reserves every free region below 4 GiB in the process; returns the bytes
// reserved, and in `left` the bytes still free there afterwards that the
// system would hand out.
ULONGLONG ReserveLowSpace(HANDLE process, ULONGLONG* left) {
  ULONGLONG reserved = 0;
  for (int pass = 0; pass < 2; ++pass) {
    ULONGLONG free = 0;
    ULONGLONG at = kGranularity;
    while (at < kFourGiB) {
      MEMORY_BASIC_INFORMATION mbi;
      if (VirtualQueryEx(process, reinterpret_cast<void*>(at), &mbi, sizeof mbi) == 0) break;
      const ULONGLONG base = reinterpret_cast<ULONGLONG>(mbi.BaseAddress);
      ULONGLONG end = base + mbi.RegionSize;
      if (end > kFourGiB) end = kFourGiB;
      if (mbi.State == MEM_FREE) {
        const ULONGLONG start = (base + kGranularity - 1) & ~(kGranularity - 1);
        if (end > start) {
          if (pass == 0 && VirtualAllocEx(process, reinterpret_cast<void*>(start), end - start, MEM_RESERVE,
                                          PAGE_NOACCESS) != nullptr) {
            reserved += end - start;
          } else if (pass == 1) {
            // Wine keeps some ranges for itself: they look free but are given
            // to no one (ERROR_INVALID_ADDRESS); anything else is a failure.
            const DWORD error = GetLastError();
            if (error != ERROR_INVALID_ADDRESS) free += end - start;
            fprintf(stderr, "highmem: %#llx-%#llx not reservable (error %lu)\n", start, end, error);
          }
        }
      }
      if (end <= at) break;
      at = end;
    }
    *left = free;
  }
  return reserved;
}

}  // namespace

int main(int argc, char**) {
  const char* target = getenv("ZO_HIGHMEM_TARGET");
  if (argc < 2 && (target == nullptr || *target == 0)) {
    fprintf(stderr, "usage: highmem PROGRAM [ARGS...]\n");
    return 2;
  }
  std::string cmd;
  if (target != nullptr && *target != 0) cmd = std::string("\"") + target + "\" ";
  cmd += ArgumentsTail();

  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    fprintf(stderr, "highmem: cannot start %s (error %lu)\n", cmd.c_str(), GetLastError());
    return 1;
  }
  // Ended with this launcher, whoever ends it (a driver that gives up on the
  // program it started ends the launcher).
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(job, pi.hProcess);
  }
  ULONGLONG left = 0;
  const ULONGLONG reserved = ReserveLowSpace(pi.hProcess, &left);
  if (left != 0) {
    fprintf(stderr, "highmem: %llu bytes below 4 GiB could not be reserved\n", left);
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
  }
  fprintf(stderr, "highmem: %llu MiB below 4 GiB reserved\n", reserved >> 20);
  ResumeThread(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (job != nullptr) CloseHandle(job);
  return static_cast<int>(code);
}
