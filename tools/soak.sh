#!/usr/bin/env bash
# The long soak (make soak), under a Wine session of its own: 5,000 load and
# unload cycles of every shipped library, then 10,000 tips over every sample.
#   soak.sh [CYCLES [TIPS]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
: "${ZO_BUILD:=$top/build}"
shared=${ZO_SHARED:-$top/../shared}
cycles=${1:-5000}
tips=${2:-10000}
bin=$ZO_BUILD/win64/bin
fpx=$(cd "$shared/fixtures/fpx" && pwd)/rgb_300x200_jpeg90_422.fpx
run() { bash "$top/tools/wine-session.sh" sh -c '"$WINE" "$@"' wine "$@"; }
run "$bin/soak_cycles.exe" "Z:$bin" "Z:$fpx" --also "Z:$ZO_BUILD/win64/pixload/tests/samples/photo.png" \
  --cycles "$cycles" --step 500
run "$bin/soak_tips.exe" "Z:$bin" "Z:$ZO_BUILD/win64/pixload/tests/samples" "Z:$fpx" --tips "$tips"
