#!/usr/bin/env bash
# What files made to hurt cost the caller of the image library, inside a Wine
# session: for each file, the time LoadDibFromFile or StartAnimation holds
# the calling thread, the caller's peak private memory and the helper
# processes' peak committed memory (bench_hostile.exe, one process a file).
# The files are small and declare huge pictures: a rotated TIFF and a
# Deflate TIFF that only WIC reads, a progressive JPEG of 64250 x 64250,
# animated GIFs of 16 and 256 frames of 4096 x 4096, FlashPix files of
# 6144 x 6144 and 8192 x 8192 (a FlashPix file over the size cap is refused by the reader: fpxlib tests).
#   bench-hostile.sh BINDIR WORKDIR [FPXTOOL]
# BINDIR holds the libraries and bench_hostile.exe; FPXTOOL is the native
# fpxtool that writes the FlashPix files (skipped without it).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$1 work=$2 fpxtool=${3:-}
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }
mkdir -p "$work/app" "$work/files"
for f in pixload.dll pixworker.exe handlebank.dll flashread.rll bench_hostile.exe; do
  if [ -f "$bin/$f" ]; then cp "$bin/$f" "$work/app/"; elif [ "$f" != pixworker.exe ]; then
    echo "bench-hostile: $bin/$f is missing"; exit 1
  fi
done
files=$work/files
python3 - "$files" "$top/pixload/tests" <<'PY'
import os, sys
out, tests = sys.argv[1], sys.argv[2]
sys.path.insert(0, tests)
import make_hostile as m
j = lambda n: os.path.join(out, n)
if not os.path.exists(j("rotated-12000.tif")):
    m.tiff(j("rotated-12000.tif"), 12000, 12000, 8, 3, 1, orientation=6)
if not os.path.exists(j("deflate-25000.tif")):
    m.tiff(j("deflate-25000.tif"), 25000, 25000, 8, 1, 8)
if not os.path.exists(j("progressive-64250.jpg")):
    m.jpeg(j("progressive-64250.jpg"), 64250, 64250, 3)
for frames in (16, 256):
    if not os.path.exists(j("anim-%d-4096.gif" % frames)):
        m.animated_gif(j("anim-%d-4096.gif" % frames), 4096, 4096, frames)
PY
cases=("still rotated-12000.tif" "still deflate-25000.tif" "still progressive-64250.jpg"
       "anim anim-16-4096.gif" "anim anim-256-4096.gif")
if [ -n "$fpxtool" ] && [ -x "$fpxtool" ]; then
  for side in 6144 8192; do
    [ -f "$files/fpx-$side.fpx" ] || "$fpxtool" make "$files/fpx-$side.fpx" $side $side >/dev/null || true
    [ -f "$files/fpx-$side.fpx" ] && cases+=("still fpx-$side.fpx")
  done
fi
for c in "${cases[@]}"; do
  mode=${c%% *} file=${c#* }
  timeout 180 "$WINE" "$(winpath "$work/app/bench_hostile.exe")" "$mode" "$(winpath "$files/$file")" 2>/dev/null \
    | tr -d '\r' || echo "$file ($mode)   no answer within 180 s"
done
