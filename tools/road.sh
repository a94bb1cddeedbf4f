#!/usr/bin/env bash
# The whole road on real files, inside a Wine session (tools/wine-session.sh):
# lays out the libraries side by side in an app folder, registers the shell
# extension with regsvr32, makes the samples, and lets tipdrive rest the
# pointer on every file in tipview. Exits non-zero when a file misbehaves
# (its popup's look, place or hiding), a temporary file is left behind, or a
# library is missing.
#   road.sh BINDIR OUTDIR VIEW [NATIVE_BINDIR]   (NATIVE_BINDIR holds imgsample)
#   road.sh BINDIR OUTDIR VIEW --folder FOLDER MANIFEST   (walks FOLDER as MANIFEST says)
# VIEW is tipview's: report, list, icon, or items (the stand-in for the items
# view of today's folder windows). ZO_ROAD_FILES="a.jpg b.gif ..." walks only
# those files of the manifest.
# With ZO_ROAD_INSTALLED=1 the extension is the one already registered (by an
# installer package): only the host programs are copied, nothing is registered.
# With ZO_ROAD_HIGHMEM=1 tipview runs under highmem.exe: every block above 4 GiB.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$1 out=$2 view=$3
if [ "${4:-}" = --folder ]; then
  folder=$5 manifest=$6
else
  native_bin=${4:-${ZO_NATIVE_BUILD:-$top/build-native}/san/bin}
  folder="$out/samples" manifest="$out/samples/manifest.txt"
  bash "$top/tools/make-samples.sh" "$folder" "$native_bin"
fi
if [ -n "${ZO_ROAD_FILES:-}" ]; then
  mkdir -p "$out"
  awk -F '\t' -v names="$ZO_ROAD_FILES" 'BEGIN { n = split(names, a, " "); for (i = 1; i <= n; i++) want[a[i]] = 1 }
       $1 in want' "$manifest" > "$out/walked.txt"
  manifest="$out/walked.txt"
fi
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

app="$out/app"
rm -rf "$out/shots"
mkdir -p "$app" "$out/shots"
files="peektip.dll pixload.dll pixworker.exe handlebank.dll flashread.rll tipview.exe tipdrive.exe"
[ "${ZO_ROAD_INSTALLED:-0}" = 1 ] && files="tipview.exe tipdrive.exe"
[ "${ZO_ROAD_HIGHMEM:-0}" = 1 ] && files="$files highmem.exe"
for f in $files; do
  [ -f "$bin/$f" ] || { echo "road: $bin/$f is missing (build first)"; exit 1; }
  cp "$bin/$f" "$app/"
done

temp_dir=$("$WINE" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
temp_unix=$("$WINE" winepath -u "$temp_dir" 2>/dev/null | tr -d '\r' || true)
count_tmp() { [ -n "$temp_unix" ] && find "$temp_unix" -maxdepth 1 -iname 'fpx*.tmp' 2>/dev/null | wc -l || echo 0; }
before=$(count_tmp)

[ "${ZO_ROAD_INSTALLED:-0}" = 1 ] || "$WINE" regsvr32 /s "$(winpath "$app/peektip.dll")"
status=0
host=$app/tipview.exe
if [ "${ZO_ROAD_HIGHMEM:-0}" = 1 ]; then
  host=$app/highmem.exe
  export ZO_HIGHMEM_TARGET; ZO_HIGHMEM_TARGET=$(winpath "$app/tipview.exe")
fi
"$WINE" "$(winpath "$app/tipdrive.exe")" "$(winpath "$host")" "$(winpath "$folder")" "$view" \
        "$(winpath "$manifest")" "$(winpath "$out/shots")" | tr -d '\r' | tee "$out/table.txt" || status=1

after=$(count_tmp)
if [ "$after" != "$before" ]; then
  echo "road: temporary files left behind: $before before, $after after"; status=1
fi
exit $status
