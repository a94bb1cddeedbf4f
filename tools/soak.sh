#!/usr/bin/env bash
# The long soak (make soak), under a Wine session of its own: 5,000 load and
# unload cycles of every shipped library, then the tips.
#   soak.sh [CYCLES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
: "${ZO_BUILD:=$top/build}"
shared=${ZO_SHARED:-$top/../shared}
cycles=${1:-5000}
bin=$ZO_BUILD/win64/bin
fpx=$(cd "$shared/fixtures/fpx" && pwd)/rgb_300x200_jpeg90_422.fpx
run() { bash "$top/tools/wine-session.sh" sh -c '"$WINE" "$@"' wine "$@"; }
run "$bin/soak_cycles.exe" "Z:$bin" "Z:$fpx" --cycles "$cycles" --step 500
