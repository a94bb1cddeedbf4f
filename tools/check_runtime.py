#!/usr/bin/env python3
"""Checks which C and C++ runtime a shipped library carries, from its link map
and import table.

  check_runtime.py FILE MAP [--like OTHER_MAP]

Fails when the library links any part of a thread library (winpthreads), the
runtime of the posix-thread compilers, or the lock behind function-local
statics with dynamic initialisation (__cxa_guard_acquire), or imports a
runtime DLL. With --like (the same library's map from the other
architecture's build) the runtime members linked must be the same, except
the unwinder, which differs by architecture (SEH tables on x86_64, DWARF
frame registration on i686).
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_pe import Pe  # noqa: E402

RUNTIME_LIBS = {"libstdc++.a", "libsupc++.a", "libgcc.a", "libgcc_eh.a", "libpthread.a", "libwinpthread.a"}
THREAD_LIBS = {"libpthread.a", "libwinpthread.a"}
# The unwinder of each architecture; compared as one piece.
UNWINDER = {"unwind-seh.o", "unwind-dw2.o", "unwind-dw2-fde.o"}
# libgcc.a holds arithmetic and stack-probe helpers that differ by
# architecture; only its thread-related members are compared.
LIBGCC_COMPARED = {"emutls.o", "gthr-win32.o"}


def members(map_path):
    """(library path, member) of every archive member the map says was linked."""
    out = []
    section = False
    with open(map_path, encoding="latin-1") as f:
        for line in f:
            if line.startswith("Archive member included"):
                section = True
                continue
            if section and (line.startswith("Discarded input sections") or line.startswith("Memory Configuration")
                            or line.startswith("Allocating common")):
                break
            m = re.match(r"^(\S+\.a)\((.+?)\)\s*$", line) if section else None
            if m:
                out.append((m.group(1), m.group(2)))
    return out


def runtime_set(pairs):
    result = set()
    for lib, member in pairs:
        name = os.path.basename(lib)
        if name not in RUNTIME_LIBS:
            continue
        if name == "libgcc.a" and member not in LIBGCC_COMPARED:
            continue
        if name in ("libgcc.a", "libgcc_eh.a"):
            name = "libgcc"  # the two archives split their members differently by architecture
        if member in UNWINDER:
            result.add((name, "<unwinder>"))
        else:
            result.add((name, member))
    return result


# kernel32 functions that one architecture's unwinder and start-up code
# import and the other's do not: SEH unwinding on x86_64; on i686 the start-up
# code's look for a shared libgcc before it registers the DWARF frame tables.
ARCH_KERNEL32 = {"RaiseException", "RtlCaptureContext", "RtlLookupFunctionEntry", "RtlUnwindEx",
                 "RtlVirtualUnwind", "LoadLibraryA", "GetModuleHandleA", "GetModuleHandleW", "GetProcAddress",
                 "FreeLibrary"}


def imports(path):
    with open(path, "rb") as f:
        return Pe(f.read()).imports()


def kernel32_names(table):
    for dll, entries in table.items():
        if dll.lower() == "kernel32.dll":
            return {str(e[1]) for e in entries}
    return set()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("map")
    ap.add_argument("--like")
    args = ap.parse_args()
    problems = []
    pairs = members(args.map)
    if not pairs:
        problems.append("%s lists no archive members" % args.map)
    for lib, member in pairs:
        name = os.path.basename(lib)
        if name in THREAD_LIBS:
            problems.append("thread library linked: %s(%s)" % (name, member))
        if name in RUNTIME_LIBS and "-posix" in lib:
            problems.append("posix-thread runtime linked: %s(%s)" % (lib, member))
        if name in ("libstdc++.a", "libsupc++.a") and member == "guard.o":
            problems.append("a function-local static with dynamic initialisation pulls in %s(%s)" % (name, member))
    table = imports(args.file)
    if any(member == "unwind-dw2-fde.o" for _, member in pairs):
        with open(args.map, encoding="latin-1") as f:
            if "__wrap___register_frame_info" not in f.read():
                problems.append("DWARF frame tables registered under the unwinder's lock at load "
                                "(a semaphore left behind per load): runtime/frame_registration.c not linked")
    for dll in table:
        low = dll.lower()
        if "pthread" in low or low.startswith("libgcc") or low.startswith("libstdc++"):
            problems.append("imports the runtime DLL %s" % dll)
    if args.like:
        if not os.path.exists(args.like):
            problems.append("no map of the other architecture's build at %s (make build makes both)" % args.like)
        else:
            mine, theirs = runtime_set(pairs), runtime_set(members(args.like))
            for lib, member in sorted(mine - theirs):
                problems.append("only in this build: %s(%s)" % (lib, member))
            for lib, member in sorted(theirs - mine):
                problems.append("only in the other build: %s(%s)" % (lib, member))
            other = os.path.join(os.path.dirname(os.path.dirname(args.like)), "bin", os.path.basename(args.file))
            if os.path.exists(other):
                k_mine, k_theirs = kernel32_names(table), kernel32_names(imports(other))
                for name in sorted((k_mine ^ k_theirs) - ARCH_KERNEL32):
                    problems.append("kernel32 import %s in only one of the two builds" % name)
            else:
                problems.append("no %s in the other architecture's build" % other)
    for p in problems:
        print("%s: %s" % (os.path.basename(args.file), p))
    if problems:
        return 1
    print("%s: runtime %s" % (os.path.basename(args.file),
                              " ".join(sorted("%s(%s)" % x for x in runtime_set(pairs)))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
