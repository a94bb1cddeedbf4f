#!/usr/bin/env bash
# The whole road on real files, inside a Wine session (tools/wine-session.sh):
# lays out the libraries side by side in an app folder, registers the shell
# extension with regsvr32, makes the samples, and lets tipdrive rest the
# pointer on every file in tipview. Exits non-zero when a file misbehaves
# (its popup's look, place or hiding), a temporary file is left behind, or a
# library is missing.
#   road.sh BINDIR OUTDIR VIEW [NATIVE_BINDIR]   (NATIVE_BINDIR holds imgsample)
#   road.sh BINDIR OUTDIR VIEW --folder FOLDER MANIFEST   (walks FOLDER as MANIFEST says)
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
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

app="$out/app"
rm -rf "$out/shots"
mkdir -p "$app" "$out/shots"
for f in peektip.dll pixload.dll handlebank.dll flashread.rll tipview.exe tipdrive.exe; do
  [ -f "$bin/$f" ] || { echo "road: $bin/$f is missing (build first)"; exit 1; }
  cp "$bin/$f" "$app/"
done

temp_dir=$("$WINE" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
temp_unix=$("$WINE" winepath -u "$temp_dir" 2>/dev/null | tr -d '\r' || true)
count_tmp() { [ -n "$temp_unix" ] && find "$temp_unix" -maxdepth 1 -iname 'fpx*.tmp' 2>/dev/null | wc -l || echo 0; }
before=$(count_tmp)

"$WINE" regsvr32 /s "$(winpath "$app/peektip.dll")"
status=0
"$WINE" "$(winpath "$app/tipdrive.exe")" "$(winpath "$app/tipview.exe")" "$(winpath "$folder")" "$view" \
        "$(winpath "$manifest")" "$(winpath "$out/shots")" | tr -d '\r' | tee "$out/table.txt" || status=1

after=$(count_tmp)
if [ "$after" != "$before" ]; then
  echo "road: temporary files left behind: $before before, $after after"; status=1
fi
exit $status
