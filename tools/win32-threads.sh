#!/bin/sh
# Compiler launcher for the shipped libraries: runs the win32-thread-model
# variant of the mingw-w64 compiler named in $1 (…-g++-posix -> …-g++-win32),
# whose runtime needs no thread library: nothing of winpthreads, whose
# per-module and per-thread bookkeeping outlives an unloaded DLL, is linked in.
compiler=$1
shift
exec "${compiler%-posix}-win32" "$@"
