#!/usr/bin/env bash
# The installer packages under Wine, inside a Wine session (tools/wine-session.sh,
# for its display), each run in fresh win64 prefixes of its own:
#  - the x86 package, statically: its files are the i686 build's, its components
#    32-bit, its registry table the entries regsvr32 writes;
#  - msiexec /i of the x64 package: files in place, both registry views equal to
#    what regsvr32 writes in another fresh prefix, one installed-programs entry,
#    tips for every extension in tipview through the installed files;
#    the same package again: still one entry;
#  - msiexec /x: no file, no entry of ours, the extensions' own keys intact;
#  - upgrade from a lower version (made here, with files that differ): one
#    entry, the new files, tips still shown; then removal again.
#   install-test.sh [NATIVE_BINDIR]   (for the road's samples)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
: "${ZO_BUILD:=$top/build}"
. "$top/tools/wine-env.sh"
native_bin=${1:-${ZO_NATIVE_BUILD:-$top/build-native}/san/bin}
version=$(cat "$ZO_BUILD/product-version.txt")
old_version=0.0.1
dist=$ZO_BUILD/dist
x64msi=$dist/Peektip-$version-x64.msi x86msi=$dist/Peektip-$version-x86.msi
for f in "$x64msi" "$x86msi"; do [ -f "$f" ] || { echo "install-test: $f is missing (make dist)"; exit 1; }; done
SET=(peektip.dll pixload.dll pixworker.exe handlebank.dll flashread.rll)
dir64='C:\Program Files\Peektip' dir32='C:\Program Files (x86)\Peektip'

base=$ZO_BUILD/install-test
run=$base/run pristine=$base/pristine
rm -rf "$run"
mkdir -p "$run"
fail=0
bad() { echo "install-test: FAIL: $*"; fail=1; }
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }
in_prefix() { local p=$1; shift; WINEPREFIX=$p "$@"; }
settle() { WINEPREFIX=$1 "$WINESERVER" -w; }   # the registry is on disk once the server is gone
cleanup() { for p in "$pristine" "$run/pkg" "$run/ref"; do WINEPREFIX=$p "$WINESERVER" -k 2>/dev/null || true; done; }
trap cleanup EXIT

# --- the x86 package, statically --------------------------------------------
# (msidump writes the Binary table's streams into the current folder)
mkdir -p "$run/x86dump" && (cd "$run/x86dump" && msidump -t -d . "$x86msi" >/dev/null)
sed -i 's/\r$//' "$run/x86dump"/*.idt
msiextract -C "$run/x86files" "$x86msi" >/dev/null
for f in "${SET[@]}"; do
  got=$(find "$run/x86files" -name "$f" | head -1)
  [ -n "$got" ] && cmp -s "$got" "$ZO_BUILD/bin/$f" || bad "x86 package: $f is not the i686 build's"
done
if awk -F'\t' 'NR>3 && $1 != "" {print $4}' "$run/x86dump/Component.idt" | grep -qv '^0$'; then
  bad "x86 package: a component is marked 64-bit"
fi
[[ $(awk -F'\t' '$1 == 7 {print $2}' "$run/x86dump/_SummaryInformation.idt") == Intel\;* ]] \
  || bad "x86 package: not a package for 32-bit Windows"
[ "$(awk -F'\t' '$1 == "ProductVersion" {print $2}' "$run/x86dump/Property.idt")" = "$version" ] \
  || bad "x86 package: product version is not $version"
[ "$(awk -F'\t' 'NR > 3 {print $5}' "$run/x86dump/File.idt" | sort -u)" = "$version.0" ] \
  || bad "x86 package: file versions are not $version.0"
# The shell is told after install and removal, by the i686 notifier.
cmp -s "$run/x86dump/Binary/Binary.assocnotify" "$ZO_BUILD/bin/assocnotify.exe" \
  && grep -q $'^NotifyShell\t66\tassocnotify' "$run/x86dump/CustomAction.idt" \
  && grep -q $'^NotifyShell\t\t' "$run/x86dump/InstallExecuteSequence.idt" \
  || bad "x86 package: no shell notification"

# --- the fresh prefixes: one made once and kept untouched, copied per run -----
# (system DLLs hard-linked: no step of the test writes to them)
# The extensions' own keys, which neither registration nor the package may
# touch, and another class's info-tip handler, which both replace.
seed='REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Classes\.bmp]
@="Paint.Picture"
"Content Type"="image/bmp"

[HKEY_LOCAL_MACHINE\Software\Classes\.png\ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}]
@="{C7657C4A-9F68-40FA-A4DF-96BC08EB3551}"

[HKEY_LOCAL_MACHINE\Software\Classes\.jpg\ShellEx\{00021500-0000-0000-C000-000000000046}]
@="{00000000-1111-2222-3333-444444444444}"
'
stamp="$($WINE --version) $(printf '%s' "$seed" | cksum)"
if [ ! -f "$pristine/system.reg" ] || [ "$(cat "$pristine/.zo-stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$pristine"
  mkdir -p "$pristine"
  in_prefix "$pristine" env DISPLAY= "$WINE" wineboot -i >/dev/null 2>&1 || true
  printf '%s' "$seed" > "$base/seed.reg"
  in_prefix "$pristine" "$WINE" regedit /s "$(winpath "$base/seed.reg")" >/dev/null 2>&1
  settle "$pristine"
  echo "$stamp" > "$pristine/.zo-stamp"
fi
clone() {
  cp -al "$pristine" "$1"
  find "$1" -type f ! -iname '*.dll' ! -iname '*.exe' ! -iname '*.drv' ! -iname '*.sys' ! -iname '*.ocx' \
       ! -iname '*.acm' ! -iname '*.cpl' ! -iname '*.tlb' ! -iname '*.nls' ! -iname '*.ax' ! -iname '*.ttf' \
       -exec sh -c 'for f; do cp --remove-destination "$f" "$f.copy" && mv "$f.copy" "$f"; done' sh {} +
}
clone "$run/pkg"
clone "$run/ref"
fresh=$pristine/system.reg

# --- the reference: regsvr32 of the x86_64 set, registered and removed ----------
ref=$run/ref
refdir="$ref/drive_c/Program Files/Peektip"
mkdir -p "$refdir"
for f in "${SET[@]}"; do cp "$ZO_BUILD/win64/bin/$f" "$refdir/"; done
in_prefix "$ref" "$WINE" regsvr32 /s "$dir64\\peektip.dll" >/dev/null 2>&1
settle "$ref"; cp "$ref/system.reg" "$run/ref-registered.reg"
in_prefix "$ref" "$WINE" regsvr32 /u /s "$dir64\\peektip.dll" >/dev/null 2>&1
settle "$ref"; cp "$ref/system.reg" "$run/ref-unregistered.reg"

# The x86 package's registry table: regsvr32's entries with the x86 file's path.
python3 "$top/tools/regcheck.py" table "$run/x86dump/Registry.idt" "$fresh" "$run/ref-registered.reg" \
        "$run/ref-unregistered.reg" "$dir64\\peektip.dll" '[#peektip_x86]' || bad "x86 package: registry table"

pkg=$run/pkg
msi_runs=0
msiexec() {  # msiexec ARGS...: silent, logged to $run/msiexec-N.log; $log names the last log
  msi_runs=$((msi_runs + 1)); log=$run/msiexec-$msi_runs.log
  in_prefix "$pkg" env DISPLAY= "$WINE" msiexec "$@" /qn /l*v "$(winpath "$log")" >/dev/null 2>&1
  local rc=$?; settle "$pkg"; return $rc
}
# The shell was told of the association change (assocnotify.exe ran and ended).
notified() { grep -aq "NotifyShell. Return value 1" "$log" || bad "$1: the shell was not notified"; }
arp() { python3 "$top/tools/regcheck.py" arp "$pkg/system.reg" Peektip; }
files_are() {  # files_are X64_BINDIR X86_BINDIR: the installed files are these
  local f
  for f in "${SET[@]}"; do
    cmp -s "$pkg/drive_c/Program Files/Peektip/$f" "$1/$f" || bad "$f (x86_64) not installed as built"
    cmp -s "$pkg/drive_c/Program Files (x86)/Peektip/$f" "$2/$f" || bad "$f (i686) not installed as built"
  done
}
installed() {  # WHAT: files, registry views, one installed-programs entry
  files_are "$ZO_BUILD/win64/bin" "$ZO_BUILD/bin"
  python3 "$top/tools/regcheck.py" install "$fresh" "$pkg/system.reg" "$run/ref-registered.reg" "$dir64" "$dir32" \
    || bad "$1: registry"
  local entries; entries=$(arp)
  [ "$(printf '%s\n' "$entries" | grep -c .)" = 1 ] && [[ $entries == "$version"$'\t'"Peektip developers"$'\t'"MsiExec.exe /X{"* ]] \
    || bad "$1: installed programs: '$entries'"
}
installed_as_built() {  # WHAT: installed, and tips shown through the installed files
  installed "$1"
  ZO_ROAD_INSTALLED=1 WINEPREFIX=$pkg bash "$top/tools/road.sh" "$ZO_BUILD/win64/bin" "$run/road-$1" report "$native_bin" \
    > "$run/road-$1.log" 2>&1 || { cat "$run/road-$1.log"; bad "$1: tips through the installed files"; }
  settle "$pkg"
}
removed_clean() {
  local f
  for f in "${SET[@]}"; do
    [ ! -e "$pkg/drive_c/Program Files/Peektip/$f" ] && [ ! -e "$pkg/drive_c/Program Files (x86)/Peektip/$f" ] \
      || bad "$1: $f left behind"
  done
  python3 "$top/tools/regcheck.py" removed "$pkg/system.reg" "$run/ref-unregistered.reg" || bad "$1: registry"
  [ -z "$(arp)" ] || bad "$1: installed-programs entry left: $(arp)"
}

# --- install, again, remove -----------------------------------------------------
msiexec /i "$(winpath "$x64msi")" || bad "msiexec /i failed"
notified install
installed_as_built install
msiexec /i "$(winpath "$x64msi")" || true   # the installed product again: never a second one
installed "the same package twice"
msiexec /x "$(winpath "$x64msi")" || bad "msiexec /x failed"
notified removal
removed_clean removal

# --- upgrade from a lower version -------------------------------------------------
# Its files differ from the build's by a trailing byte (ignored by the loader).
old=$run/old
mkdir -p "$old/bin" "$old/win64/bin"
for d in bin win64/bin; do
  for f in "${SET[@]}" assocnotify.exe regplan.exe; do cp "$ZO_BUILD/$d/$f" "$old/$d/"; done
  for f in "${SET[@]}"; do printf '\0' >> "$old/$d/$f"; done
done
bash "$top/tools/dist.sh" --version $old_version --bin32 "$old/bin" --bin64 "$old/win64/bin" --out "$old/dist" >/dev/null
msiexec /i "$(winpath "$old/dist/Peektip-$old_version-x64.msi")" || bad "msiexec /i of $old_version failed"
[ "$(arp | cut -f1)" = $old_version ] || bad "$old_version not installed: $(arp)"
files_are "$old/win64/bin" "$old/bin"
msiexec /i "$(winpath "$x64msi")" || bad "the upgrade failed"
installed_as_built upgrade
msiexec /x "$(winpath "$x64msi")" || bad "msiexec /x after the upgrade failed"
removed_clean "removal after the upgrade"

if [ $fail = 0 ]; then
  echo "install-test: all passed"
  rm -rf "$run"
fi
exit $fail
