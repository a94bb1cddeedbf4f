#!/usr/bin/env bash
# Runs every benchmark program: native ones (bench_*) from the optimised
# native build, Windows ones (bench_*.exe) from the x86_64 build under Wine.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
: "${ZO_BUILD:=$top/build}" "${ZO_NATIVE_BUILD:=$top/build-native}"
status=0
# bench_inflate reads the 12-megapixel photo PNG of the tip bench (made
# below by bench-tip.sh, the same way, when missing).
tips="$ZO_BUILD/bench/tips"
if [ ! -f "$tips/12mp-rgb.png" ] && command -v convert >/dev/null; then
  mkdir -p "$tips"
  [ -f "$tips/src-12mp.ppm" ] || convert -size 4000x3000 -seed 7 plasma:fractal -depth 8 "$tips/src-12mp.ppm"
  convert "$tips/src-12mp.ppm" -depth 8 "PNG24:$tips/12mp-rgb.png"
fi
# bench_jpegdc reads progressive JPEGs of the same photo (4:2:0 and 4:4:4).
for s in 420:2x2 444:1x1; do
  if [ ! -f "$tips/12mp-prog${s%%:*}.jpg" ] && [ -f "$tips/src-12mp.ppm" ]; then
    convert "$tips/src-12mp.ppm" -quality 90 -interlace JPEG -sampling-factor "${s#*:}" "$tips/12mp-prog${s%%:*}.jpg"
  fi
done
for b in "$ZO_NATIVE_BUILD"/rel/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b") (native)"
  "$b" || status=1
done
wine_benches=("$ZO_BUILD"/win64/bin/bench_*.exe)
if [ -e "${wine_benches[0]}" ]; then
  bash "$top/tools/wine-session.sh" bash -c '
    for b in "$@"; do echo "== $(basename "$b") (Wine, x86_64 build)"; "$WINE" "$b" || exit 1; done' _ "${wine_benches[@]}" || status=1
fi
if [ -f "$ZO_BUILD/win64/bin/tipbench.exe" ]; then
  echo "== tip latency (Wine, x86_64 build)"
  bash "$top/tools/wine-session.sh" bash "$top/tools/bench-tip.sh" "$ZO_BUILD/win64/bin" "$ZO_BUILD/bench" || status=1
fi
if [ -f "$ZO_BUILD/win64/bin/bench_hostile.exe" ]; then
  echo "== files made to hurt: what they cost the caller (Wine, x86_64 build)"
  bash "$top/tools/wine-session.sh" bash "$top/tools/bench-hostile.sh" "$ZO_BUILD/win64/bin" "$ZO_BUILD/bench/hostile" \
    "$ZO_NATIVE_BUILD/rel/bin/fpxtool" || status=1
fi
exit $status
