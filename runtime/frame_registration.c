/* 32-bit builds: a DLL's start-up code registers its DWARF unwind tables with
 * the static libgcc's __register_frame_info, and the exit code deregisters
 * them. Both take a lock whose first use creates a semaphore that nothing
 * ever closes: one handle left behind at every load and unload. Registration
 * and deregistration run under the loader lock, before any code of the DLL
 * can run on another thread and after the last has left it, so they are run
 * here with the runtime told that no other thread exists (_CRT_MT 0): the
 * lock is neither created nor taken. Unwinding, later, takes it as usual.
 * The linker sends the start-up code's calls here (--wrap); a DLL without
 * C++ has no unwinder linked, and then there is nothing to register. */
#if defined(__i386__)

extern int _CRT_MT;

struct object;
void __real___register_frame_info(const void* begin, struct object* ob) __attribute__((weak));
void* __real___deregister_frame_info(const void* begin) __attribute__((weak));

void __wrap___register_frame_info(const void* begin, struct object* ob) {
  if (!__real___register_frame_info) return;
  const int mt = _CRT_MT;
  _CRT_MT = 0;
  __real___register_frame_info(begin, ob);
  _CRT_MT = mt;
}

void* __wrap___deregister_frame_info(const void* begin) {
  if (!__real___deregister_frame_info) return 0;
  const int mt = _CRT_MT;
  _CRT_MT = 0;
  void* ob = __real___deregister_frame_info(begin);
  _CRT_MT = mt;
  return ob;
}

#endif
