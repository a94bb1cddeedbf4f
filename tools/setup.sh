#!/usr/bin/env bash
# Installs what the build and the tests need; safe to run again and again.
#  - Debian packages: the mingw-w64 cross compilers, Wine, Xvfb, the native
#    toolchain for the FlashPix reader (clang with its sanitizer and fuzzer
#    runtimes), libjpeg-turbo, GoogleTest, the tools of the demo, and msitools'
#    wixl and zip for the installer packages;
#  - libjpeg-turbo, and libspng with zlib, cross-built as static libraries
#    from Debian's own source packages, for i686 (the product) and x86_64
#    (the Wine test build);
#  - a private Wine prefix inside the build tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/build/deps"

PACKAGES=(wine wine64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 mingw-w64-tools
          binutils-mingw-w64-i686 xvfb cmake make nasm dpkg-dev
          libjpeg62-turbo-dev libspng-dev libstb-dev googletest clang libclang-rt-14-dev
          imagemagick fonts-dejavu-core mate-backgrounds wixl msitools zip
          valgrind)  # valgrind: bench_fpx counts instructions with callgrind

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
jpeg_ok=1 spng_ok=1
for arch in i686 x86_64; do
  [ -f "$deps/libjpeg-turbo-$arch/lib/libjpeg.a" ] || jpeg_ok=0
  [ -f "$deps/spng-p1-$arch/lib/libspng.a" ] && [ -f "$deps/spng-p1-$arch/lib/libz.a" ] || spng_ok=0
done

if [ ${#missing[@]} -gt 0 ] || [ $jpeg_ok = 0 ] || [ $spng_ok = 0 ]; then
  # Debian's main archive as a source-package entry, for libjpeg-turbo's sources.
  src=/etc/apt/sources.list.d/debian.sources
  if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ && [ -f $src ]; then
    . /etc/os-release
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
      "$(awk '/^URIs:/{print $2; exit}' $src)" "$VERSION_CODENAME" \
      "$(awk '/^Signed-By:/{print $2; exit}' $src)" \
      | as_root tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  fi
  as_root apt-get update -q || true      # an unreachable third-party list is not fatal
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

# libjpeg-turbo, static, for each Windows target.
if [ $jpeg_ok = 0 ]; then
  mkdir -p "$deps/src" && cd "$deps/src"
  ls libjpeg-turbo_*.orig.tar.gz >/dev/null 2>&1 || apt-get source --download-only libjpeg-turbo 2>/dev/null
  tarball=$(ls libjpeg-turbo_*.orig.tar.gz)
  dir=$(tar tzf "$tarball" | awk -F/ 'NR==1{print $1}')
  [ -d "$dir" ] || tar xzf "$tarball"
  for arch in i686 x86_64; do
    out="$deps/libjpeg-turbo-$arch"
    [ -f "$out/lib/libjpeg.a" ] && continue
    cmake -S "$dir" -B "$deps/libjpeg-turbo-build-$arch" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake" \
          -DCMAKE_INSTALL_PREFIX="$out" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null
    cmake --build "$deps/libjpeg-turbo-build-$arch" -j2 --target jpeg-static >/dev/null
    mkdir -p "$out/lib" "$out/include"
    cp "$dir"/jpeglib.h "$dir"/jmorecfg.h "$dir"/jerror.h "$deps/libjpeg-turbo-build-$arch/jconfig.h" "$out/include/"
    cp "$deps/libjpeg-turbo-build-$arch/libjpeg.a" "$out/lib/"
  done
fi

# libspng and the zlib it inflates with, static, for each Windows target:
# the few C files compiled straight with the cross compiler. libspng's plain C
# Paeth filter (all the 32-bit product has) is made branch-free by
# tools/libspng-paeth.patch: twice as fast on photographs, same bytes.
if [ $spng_ok = 0 ]; then
  mkdir -p "$deps/src" && cd "$deps/src"
  ls libspng_*.orig.tar.gz >/dev/null 2>&1 || apt-get source --download-only libspng 2>/dev/null
  ls zlib_*.orig.tar.* >/dev/null 2>&1 || apt-get source --download-only zlib 2>/dev/null
  spng_tar=$(ls libspng_*.orig.tar.gz) zlib_tar=$(ls zlib_*.orig.tar.*)
  spng_dir=$(tar taf "$spng_tar" | awk -F/ 'NR==1{print $1}')
  zlib_dir=$(tar taf "$zlib_tar" | awk -F/ 'NR==1{print $1}')
  [ -d "$spng_dir" ] || tar xaf "$spng_tar"
  [ -d "$zlib_dir" ] || tar xaf "$zlib_tar"
  for arch in i686 x86_64; do
    out="$deps/spng-p1-$arch" obj="$deps/spng-p1-build-$arch"
    cc=$arch-w64-mingw32-gcc ar=$arch-w64-mingw32-ar
    rm -rf "$obj" && mkdir -p "$obj" "$out/lib" "$out/include"
    for f in adler32 compress crc32 deflate inffast inflate inftrees trees zutil; do
      $cc -O2 -c "$zlib_dir/$f.c" -o "$obj/z-$f.o"
    done
    $ar rcs "$out/lib/libz.a" "$obj"/z-*.o
    # The 32-bit product assumes no SSE2: libspng's plain C filters there.
    opt=; [ $arch = i686 ] && opt=-DSPNG_DISABLE_OPT
    cp "$spng_dir/spng/spng.c" "$obj/spng.c"
    patch -s "$obj/spng.c" < "$top/tools/libspng-paeth.patch"
    $cc -O2 -DSPNG_STATIC $opt -I"$zlib_dir" -I"$spng_dir/spng" -c "$obj/spng.c" -o "$obj/spng.o"
    $ar rcs "$out/lib/libspng.a" "$obj/spng.o"
    cp "$spng_dir/spng/spng.h" "$zlib_dir/zlib.h" "$zlib_dir/zconf.h" "$out/include/"
  done
  cd "$top"
fi

# The private Wine prefix (64-bit Wine: see README, "Testing under Wine").
. "$top/tools/wine-env.sh"
zo_init_prefix
"$WINESERVER" -w || true
echo "setup: ready"
