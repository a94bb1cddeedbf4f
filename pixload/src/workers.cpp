#include "workers.h"

#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <new>
#include <vector>

#include "ownfolder.h"

namespace pixload {

struct Worker {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE section = nullptr;
  HANDLE requestEvent = nullptr;
  HANDLE replyEvent = nullptr;
  uint8_t* view = nullptr;
  wchar_t temp[MAX_PATH] = {};  // the helper's own temporary folder
  enum class State { Idle, Busy, Orphaned } state = State::Busy;
  uint32_t seq = 0;
  uint32_t deadline = 0;  // of an orphaned request
};

namespace {

constexpr int kMaxWorkers = 4;
constexpr uint32_t kPollMs = 20;

SRWLOCK g_lock = SRWLOCK_INIT;
Worker* g_workers[kMaxWorkers];
int g_starting;  // slots taken by threads that are starting a helper
LONG g_serial;

channel::Header* HeaderOf(Worker* w) { return reinterpret_cast<channel::Header*>(w->view); }

bool Alive(const Worker* w) { return WaitForSingleObject(w->process, 0) == WAIT_TIMEOUT; }

bool Passed(uint32_t tick) { return int32_t(GetTickCount() - tick) >= 0; }

// Committed memory of the helper. Where the platform enforces the job's
// limit this never passes it; where it does not (Wine), it is watched here.
bool OverMemoryLimit(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX pmc = {};
  pmc.cb = sizeof pmc;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc)) return false;
  const uint64_t used = pmc.PrivateUsage > pmc.PagefileUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
  return used > channel::kMemoryLimitBytes;
}

// The helper's temporary folder with what a killed helper left in it (a
// plug-in's copy of the file it was reading); false if it is still there.
bool RemoveTempFolder(const wchar_t* folder) {
  wchar_t pattern[MAX_PATH + 4];
  if (swprintf(pattern, MAX_PATH + 4, L"%ls\\*", folder) < 0) return false;
  WIN32_FIND_DATAW fd;
  const HANDLE find = FindFirstFileW(pattern, &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      wchar_t file[2 * MAX_PATH];
      if (swprintf(file, 2 * MAX_PATH, L"%ls\\%ls", folder, fd.cFileName) > 0) DeleteFileW(file);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  return RemoveDirectoryW(folder) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Ends the helper and frees everything of it.
void Destroy(Worker* w) {
  if (w->process) TerminateProcess(w->process, 1);
  // An idle helper has no file open in its folder; one ended in the middle
  // of a load may, until it has gone (which takes milliseconds).
  if (w->temp[0] && !RemoveTempFolder(w->temp) && w->process) {
    WaitForSingleObject(w->process, 1000);
    RemoveTempFolder(w->temp);
  }
  if (w->process) CloseHandle(w->process);
  if (w->job) CloseHandle(w->job);
  if (w->view) UnmapViewOfFile(w->view);
  if (w->section) CloseHandle(w->section);
  if (w->requestEvent) CloseHandle(w->requestEvent);
  if (w->replyEvent) CloseHandle(w->replyEvent);
  delete w;
}

// This process's environment with TMP and TEMP naming the helper's folder.
bool HelperEnvironment(const wchar_t* temp, std::vector<wchar_t>& env) {
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return false;
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
    if (_wcsnicmp(p, L"TMP=", 4) != 0 && _wcsnicmp(p, L"TEMP=", 5) != 0) env.insert(env.end(), p, p + wcslen(p) + 1);
  FreeEnvironmentStringsW(block);
  for (const wchar_t* name : {L"TMP=", L"TEMP="}) {
    env.insert(env.end(), name, name + wcslen(name));
    env.insert(env.end(), temp, temp + wcslen(temp) + 1);
  }
  env.push_back(0);
  return true;
}

HANDLE NewNamed(HANDLE object) {
  // A name someone else made first is not ours to use.
  if (object && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(object);
    return nullptr;
  }
  return object;
}

// A new helper, ready for its first request; null when none can be started.
Worker* Start() {
  wchar_t exe[MAX_PATH];
  if (!OwnFolder(exe) || wcslen(exe) + 16 >= MAX_PATH) return nullptr;
  wcscat(exe, L"pixworker.exe");
  Worker* w = new (std::nothrow) Worker;
  if (!w) return nullptr;
  try {
    const DWORD pid = GetCurrentProcessId();
    // The serial starts again with each load of the library: the counter's
    // time keeps names of helpers of earlier loads apart.
    const long serial = InterlockedIncrement(&g_serial);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const unsigned long long stamp = static_cast<unsigned long long>(now.QuadPart);
    wchar_t name[96], object[112];
    swprintf(name, 96, L"Local\\PixloadWorker.%lu.%llx.%ld", pid, stamp, serial);
    swprintf(object, 112, L"%ls.map", name);
    w->section = NewNamed(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                             DWORD(channel::kSectionBytes), object));
    swprintf(object, 112, L"%ls.req", name);
    w->requestEvent = NewNamed(CreateEventW(nullptr, FALSE, FALSE, object));
    swprintf(object, 112, L"%ls.rep", name);
    w->replyEvent = NewNamed(CreateEventW(nullptr, FALSE, FALSE, object));
    if (w->section)
      w->view = static_cast<uint8_t*>(MapViewOfFile(w->section, FILE_MAP_ALL_ACCESS, 0, 0, channel::kSectionBytes));
    wchar_t temp[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    if (!w->view || !w->requestEvent || !w->replyEvent || n == 0 || n + 48 >= MAX_PATH) {
      Destroy(w);
      return nullptr;
    }
    swprintf(w->temp, MAX_PATH, L"%lspixload-%lu-%llx-%ld", temp, pid, stamp, serial);
    if (!CreateDirectoryW(w->temp, nullptr)) {
      w->temp[0] = 0;
      Destroy(w);
      return nullptr;
    }
    HeaderOf(w)->magic = channel::kMagic;

    std::vector<wchar_t> env;
    wchar_t command[MAX_PATH + 160];
    swprintf(command, MAX_PATH + 160, L"\"%ls\" %ls %lu", exe, name, pid);
    // The job ends the helper with the library's process, and where the
    // platform enforces it, at its memory limit.
    w->job = CreateJobObjectW(nullptr, nullptr);
    if (w->job) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                                JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                                JOB_OBJECT_LIMIT_PROCESS_MEMORY;
      limits.ProcessMemoryLimit = SIZE_T(channel::kMemoryLimitBytes);
      SetInformationJobObject(w->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!HelperEnvironment(w->temp, env) ||
        !CreateProcessW(exe, command, nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(), nullptr, &si,
                        &pi)) {
      Destroy(w);
      return nullptr;
    }
    w->process = pi.hProcess;
    if (w->job && !AssignProcessToJobObject(w->job, pi.hProcess)) {
      CloseHandle(w->job);  // a job the platform will not nest: the helper watches us instead
      w->job = nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    return w;
  } catch (...) {
    Destroy(w);
    return nullptr;
  }
}

// An idle helper, or a new one while there is room; null otherwise.
Worker* Acquire() {
  Worker* ended[kMaxWorkers] = {};
  int endedCount = 0;
  Worker* found = nullptr;
  bool start = false;
  AcquireSRWLockExclusive(&g_lock);
  int used = 0;
  for (Worker*& w : g_workers) {
    if (!w) continue;
    if (w->state == Worker::State::Orphaned) {
      if (WaitForSingleObject(w->replyEvent, 0) == WAIT_OBJECT_0)
        w->state = Worker::State::Idle;
      else if (!Alive(w) || Passed(w->deadline) || OverMemoryLimit(w->process)) {
        ended[endedCount++] = w;
        w = nullptr;
        continue;
      }
    }
    if (w->state == Worker::State::Idle && !Alive(w)) {
      ended[endedCount++] = w;
      w = nullptr;
      continue;
    }
    ++used;
    if (!found && w->state == Worker::State::Idle) {
      w->state = Worker::State::Busy;
      found = w;
    }
  }
  if (!found && used + g_starting < kMaxWorkers) {
    ++g_starting;
    start = true;
  }
  ReleaseSRWLockExclusive(&g_lock);
  for (int i = 0; i < endedCount; ++i) Destroy(ended[i]);
  if (!start) return found;

  Worker* w = Start();
  AcquireSRWLockExclusive(&g_lock);
  --g_starting;
  if (w)
    for (Worker*& slot : g_workers)
      if (!slot) {
        slot = w;
        break;
      }
  ReleaseSRWLockExclusive(&g_lock);
  return w;
}

void Release(Worker* w, Worker::State state) {
  AcquireSRWLockExclusive(&g_lock);
  w->state = state;
  ReleaseSRWLockExclusive(&g_lock);
}

// Takes the helper out of the pool and ends it.
void End(Worker* w) {
  AcquireSRWLockExclusive(&g_lock);
  for (Worker*& slot : g_workers)
    if (slot == w) slot = nullptr;
  ReleaseSRWLockExclusive(&g_lock);
  Destroy(w);
}

}  // namespace

bool WorkerCall::Begin(const channel::Request& request) {
  Abandon();
  Worker* w = Acquire();
  if (!w) {
    state_ = State::Failed;
    return false;
  }
  channel::Header* h = HeaderOf(w);
  channel::Request r = request;
  r.seq = ++w->seq;
  r.path[sizeof r.path - 1] = 0;
  memset(&h->reply, 0, sizeof h->reply);
  memcpy(&h->request, &r, sizeof r);
  worker_ = w;
  deadline_ = GetTickCount() + channel::kLoadBudgetMs;
  state_ = State::Pending;
  SetEvent(w->requestEvent);
  return true;
}

WorkerCall::State WorkerCall::Wait(uint32_t ms) {
  if (!worker_ || state_ != State::Pending) return state_;
  const uint32_t until = GetTickCount() + ms;
  for (;;) {
    const int32_t budget = int32_t(deadline_ - GetTickCount());
    const int32_t asked = int32_t(until - GetTickCount());
    bool fail = budget <= 0;
    if (!fail) {
      int32_t step = asked < budget ? asked : budget;
      if (step > int32_t(kPollMs)) step = int32_t(kPollMs);
      if (step < 0) step = 0;
      const HANDLE handles[2] = {worker_->replyEvent, worker_->process};
      const DWORD r = WaitForMultipleObjects(2, handles, FALSE, DWORD(step));
      if (r == WAIT_OBJECT_0) {
        memcpy(&reply_, &HeaderOf(worker_)->reply, sizeof reply_);
        if (reply_.seq == worker_->seq) {
          state_ = State::Ready;
          return state_;
        }
        continue;  // not this request's answer
      }
      fail = r != WAIT_TIMEOUT || OverMemoryLimit(worker_->process);
    }
    if (fail) {
      End(worker_);
      worker_ = nullptr;
      state_ = State::Failed;
      return state_;
    }
    if (int32_t(until - GetTickCount()) <= 0) return State::Pending;
  }
}

WorkerCall::State WorkerCall::Poll() { return Wait(0); }

const uint8_t* WorkerCall::data() const {
  return worker_ && state_ == State::Ready ? worker_->view + channel::kHeaderBytes : nullptr;
}

void WorkerCall::Finish() {
  if (!worker_) return;
  Release(worker_, state_ == State::Pending ? Worker::State::Orphaned : Worker::State::Idle);
  worker_ = nullptr;
  state_ = State::Failed;
}

void WorkerCall::Discard() {
  if (!worker_) return;
  End(worker_);
  worker_ = nullptr;
  state_ = State::Failed;
}

void WorkerCall::Abandon() {
  if (!worker_) return;
  worker_->deadline = deadline_;
  Finish();
}

void EndWorkers(bool processExit) {
  Worker* all[kMaxWorkers] = {};
  // At process exit the other threads are gone, one of them perhaps while
  // it held the lock: then the helpers are left to end by themselves.
  if (processExit) {
    if (!TryAcquireSRWLockExclusive(&g_lock)) return;
  } else {
    AcquireSRWLockExclusive(&g_lock);
  }
  for (int i = 0; i < kMaxWorkers; ++i) {
    all[i] = g_workers[i];
    g_workers[i] = nullptr;
  }
  ReleaseSRWLockExclusive(&g_lock);
  for (Worker* w : all)
    if (w) Destroy(w);
}

}  // namespace pixload
