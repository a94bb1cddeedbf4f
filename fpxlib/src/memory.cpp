#include "memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace fpx {

namespace {

// A lock that needs no setting up or tearing down, so nothing is left
// behind when the module holding the reader is unloaded.
#ifdef _WIN32
SRWLOCK g_lock = SRWLOCK_INIT;
void lock() { AcquireSRWLockExclusive(&g_lock); }
void unlock() { ReleaseSRWLockExclusive(&g_lock); }
uintptr_t thread_id() { return uintptr_t(GetCurrentThreadId()); }
#else
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
void lock() { pthread_mutex_lock(&g_lock); }
void unlock() { pthread_mutex_unlock(&g_lock); }
uintptr_t thread_id() { return uintptr_t(pthread_self()); }
#endif

MemStats g_stats = {uint64_t(256) << 20, 0, 0};

// Threads bound to an account: a thread id (0: free slot) and the account.
// A thread that finds no free slot stays unbound (its charges are held to
// the limit in force), which only happens with more threads than slots
// reading at once.
const int kSlots = 64;
struct Binding {
  uintptr_t thread;
  Account* account;
};
Binding g_bound[kSlots];

int find_slot(uintptr_t self) {
  for (int i = 0; i < kSlots; i++)
    if (g_bound[i].thread == self) return i;
  return -1;
}

}  // namespace

GlobalLock::GlobalLock() { lock(); }
GlobalLock::~GlobalLock() { unlock(); }

MemStats mem_snapshot() {
  GlobalLock g;
  return g_stats;
}

void mem_set_limit(uint64_t limit) {
  GlobalLock g;
  g_stats.limit = limit;
}

void mem_reset_peak() {
  GlobalLock g;
  g_stats.peak = g_stats.used;
}

bool mem_acquire(size_t n) {
  GlobalLock g;
  const int i = find_slot(thread_id());
  if (i >= 0) {
    Account& a = *g_bound[i].account;
    if (n > a.limit || a.used > a.limit - n) return false;
    a.used += n;
  } else if (n > g_stats.limit || g_stats.used > g_stats.limit - n) {
    return false;
  }
  g_stats.used += n;
  if (g_stats.used > g_stats.peak) g_stats.peak = g_stats.used;
  return true;
}

void mem_release(size_t n) {
  GlobalLock g;
  const int i = find_slot(thread_id());
  if (i >= 0) {
    Account& a = *g_bound[i].account;
    a.used = n > a.used ? 0 : a.used - n;
  }
  g_stats.used = n > g_stats.used ? 0 : g_stats.used - n;
}

AccountScope::AccountScope(Account* a) : slot_(-1), prev_(nullptr) {
  GlobalLock g;
  const uintptr_t self = thread_id();
  slot_ = find_slot(self);
  if (slot_ < 0) slot_ = find_slot(0);
  if (slot_ < 0) return;
  prev_ = g_bound[slot_].thread == self ? g_bound[slot_].account : nullptr;
  g_bound[slot_].thread = self;
  g_bound[slot_].account = a;
}

AccountScope::~AccountScope() {
  if (slot_ < 0) return;
  GlobalLock g;
  if (prev_) {
    g_bound[slot_].account = prev_;
  } else {
    g_bound[slot_].thread = 0;
    g_bound[slot_].account = nullptr;
  }
}

}  // namespace fpx
