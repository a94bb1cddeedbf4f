#!/usr/bin/env bash
# Writes the Windows packages into DIST (default $ZO_BUILD/dist):
#   Peektip-V-x86.msi  the 32-bit set, for 32-bit Windows
#   Peektip-V-x64.msi  the 64-bit set for 64-bit processes and the 32-bit set
#                      for 32-bit programs, each in its own folder and
#                      registered in its own registry view
#   Peektip-V-x86.zip, Peektip-V-x64.zip  each set with INSTALL.txt (regsvr32)
# V is the CMake project version of the builds. The packages' registry entries
# come from regplan.exe, which prints the plan DllRegisterServer runs; it is run
# under Wine. The MSI files are made with msitools' wixl; the registry, custom
# action and upgrade tables are then written with msibuild, because wixl
# cannot express key trees deleted at removal, a program run from the package
# itself, or an upgrade that includes the same version.
#   dist.sh [--version V] [--bin32 DIR] [--bin64 DIR] [--out DIR]
#   (--version and the folders: a package of another version from other files,
#    for the upgrade test)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
: "${ZO_BUILD:=$top/build}"
bin32=$ZO_BUILD/bin bin64=$ZO_BUILD/win64/bin
version="" out="$ZO_BUILD/dist"
while [ $# -gt 0 ]; do
  case $1 in
    --version) version=$2; shift 2 ;;
    --bin32) bin32=$2; shift 2 ;;
    --bin64) bin64=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: dist.sh [--version V] [--bin32 DIR] [--bin64 DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done

built=$(cat "$ZO_BUILD/product-version.txt")
built64=$(cat "$ZO_BUILD/win64/product-version.txt")
[ "$built" = "$built64" ] || { echo "dist: the builds disagree on the version ($built, $built64)" >&2; exit 1; }
: "${version:=$built}"
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "dist: bad version '$version'" >&2; exit 1; }

SET=(peektip.dll pixload.dll pixworker.exe handlebank.dll flashread.rll)
for f in "${SET[@]}"; do
  for d in "$bin32" "$bin64"; do [ -f "$d/$f" ] || { echo "dist: $d/$f is missing (make build)" >&2; exit 1; }; done
done

# Every packaged file carries the build's version in its VERSIONINFO; the
# package's file table says so too (Windows Installer's file versioning).
for f in "${SET[@]}" assocnotify.exe; do
  for d in "$bin32" "$bin64"; do
    python3 "$top/tools/check_pe.py" "$d/$f" --version "$built" >/dev/null \
      || { python3 "$top/tools/check_pe.py" "$d/$f" --version "$built" >&2; exit 1; }
  done
done

# Fixed for the product's life: the upgrade code ties every version together,
# the component ids tie each folder's files and entries to one component.
UPGRADE_CODE=762F4AA9-3370-48B7-B560-43F202B77796
COMPONENT_X64=14460F2F-81E5-4228-A0D0-F23AACD978A4
COMPONENT_X86=72122DA5-08F6-4C8D-A060-1CBCC01EABA7
# The product code follows version and architecture, so the same package
# installed again is the installed product, never a second one.
product_code() { python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID("B2CB58D8-20B8-4392-BB5E-14E6E8110EE1"), sys.argv[1])).upper())' "Peektip $version $1"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
out=$(cd "$out" && pwd)
# wixl takes file names relative to the description: each set in a folder.
mkdir "$work/x86" "$work/x64"
for f in "${SET[@]}" assocnotify.exe; do cp "$bin32/$f" "$work/x86/"; cp "$bin64/$f" "$work/x64/"; done

# The registration plan, with the module path left for the installer to fill
# in ([#file] is the installed path of that file).
. "$top/tools/wine-env.sh"
zo_init_prefix
# Fields are read apart at \037: read would fold a run of tabs into one.
plan() { "$WINE" "$bin64/regplan.exe" "$1" 2>/dev/null | tr -d '\r' | tr '\t' '\037'; }
plan '[#peektip_x64]' > "$work/plan-x64.txt"
plan '[#peektip_x86]' > "$work/plan-x86.txt"
for a in x64 x86; do
  [ "$(grep -c '^value' "$work/plan-$a.txt")" -ge 3 ] || { echo "dist: regplan printed no plan" >&2; exit 1; }
done

# One folder of files and its component: component ARCH WIN64 (yes|no); the
# files are those staged in the folder named ARCH.
component() {
  local arch=$1 win64=$2 guid=COMPONENT_${1^^}
  echo "        <Component Id=\"set_$arch\" Guid=\"${!guid}\" Win64=\"$win64\">"
  local f id key=' KeyPath="yes"'
  for f in "${SET[@]}"; do
    id="${f%%.*}_$arch"
    echo "          <File Id=\"$id\" Name=\"$f\" Source=\"$arch/$f\"$key />"
    key=""
  done
  # Stands in for the registry table written below (makes wixl schedule the
  # registry actions).
  echo "          <RegistryValue Root=\"HKCR\" Key=\"Peektip.placeholder\" Type=\"string\" Value=\"\" />"
  echo "        </Component>"
}

# wxs ARCH: the package description.
wxs() {
  local arch=$1 name=Peektip
  cat <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="$(product_code "$arch")" Name="$name" Language="1033" Version="$version"
           Manufacturer="Peektip developers" UpgradeCode="$UPGRADE_CODE">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="Peektip $version: picture tips for image files ($arch)" Manufacturer="Peektip developers" />
    <Media Id="1" Cabinet="peektip.cab" EmbedCab="yes" />
    <MajorUpgrade DowngradeErrorMessage="A newer version of Peektip is already installed." />
    <Property Id="ARPNOMODIFY" Value="1" />
    <Property Id="ARPCOMMENTS" Value="Shows a picture of an image file in place of the text info tip." />
    <Binary Id="assocnotify" SourceFile="$arch/assocnotify.exe" />
    <CustomAction Id="NotifyShell" BinaryKey="assocnotify" ExeCommand="" Execute="immediate" Return="ignore" />
    <InstallExecuteSequence>
      <Custom Action="NotifyShell" After="InstallFinalize" />
    </InstallExecuteSequence>
    <Directory Id="TARGETDIR" Name="SourceDir">
EOF
  if [ "$arch" = x64 ]; then
    echo '      <Directory Id="ProgramFiles64Folder"><Directory Id="INSTALLDIR_X64" Name="Peektip">'
    component x64 yes
    echo '      </Directory></Directory>'
  fi
  echo '      <Directory Id="ProgramFilesFolder"><Directory Id="INSTALLDIR_X86" Name="Peektip">'
  component x86 no
  echo '      </Directory></Directory>'
  cat <<EOF
    </Directory>
    <Feature Id="Complete" Level="1">
EOF
  [ "$arch" = x64 ] && echo '      <ComponentRef Id="set_x64" />'
  cat <<EOF
      <ComponentRef Id="set_x86" />
    </Feature>
  </Product>
</Wix>
EOF
}

# registry_idt ARCH...: the registry table, one row per entry of each set's
# plan: the values written at install, and a "-" row per key tree, which the
# installer deletes with everything under it at removal. An empty field is
# NULL: the key's default value.
registry_idt() {
  local arch n kind key name data
  printf 'Registry\tRoot\tKey\tName\tValue\tComponent_\ns72\ti2\tl255\tL255\tL0\ts72\nRegistry\tRegistry\n'
  for arch in "$@"; do
    n=0
    while IFS=$'\037' read -r kind key name data; do
      n=$((n + 1))
      if [ "$kind" = value ]; then
        printf 'reg_%s_%d\t0\t%s\t%s\t%s\tset_%s\n' "$arch" $n "$key" "$name" "$data" "$arch"
      else
        printf 'reg_%s_%d\t0\t%s\t-\t\tset_%s\n' "$arch" $n "$key" "$arch"
      fi
    done < "$work/plan-$arch.txt"
  done
}

# The custom action that runs assocnotify.exe from the package after install
# and after removal (type 2: an exe in the Binary table; +64: its exit code
# is not looked at). wixl writes the sequence entry but not this row.
custom_action_idt() {
  printf 'Action\tType\tSource\tTarget\tExtendedType\ns72\ti2\tS72\tS255\tI4\nCustomAction\tAction\n'
  printf 'NotifyShell\t66\tassocnotify\t\t\n'
}

# Older versions, and a product of the same version for the other
# architecture, are removed by the new one (513: migrate features, maximum
# included); a newer one makes the install stop. The same package again has
# the same product code: that is no upgrade but the installed product.
upgrade_idt() {
  printf 'UpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\tRemove\tActionProperty\n'
  printf 's38\tS20\tS20\tS255\ti4\tS255\ts72\nUpgrade\tUpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\n'
  printf '{%s}\t\t%s\t\t513\t\tWIX_UPGRADE_DETECTED\n' $UPGRADE_CODE "$version"
  printf '{%s}\t%s\t\t\t2\t\tWIX_DOWNGRADE_DETECTED\n' $UPGRADE_CODE "$version"
}

build_msi() {
  local arch=$1 msi="$out/Peektip-$version-$1.msi"; shift
  wxs "$arch" > "$work/$arch.wxs"
  (cd "$work" && wixl -a "$arch" -o "$msi" "$arch.wxs" 2>"$work/wixl.log") || { cat "$work/wixl.log" >&2; exit 1; }
  grep -v "custom_action_add: assertion 'Source != NULL'" "$work/wixl.log" | grep -v '^$' >&2 || true
  registry_idt "$@" > "$work/Registry.idt"
  custom_action_idt > "$work/CustomAction.idt"
  upgrade_idt > "$work/Upgrade.idt"
  # The old version is removed before the new one is installed, so that its
  # removal cannot take away the entries and files the new one writes.
  (cd "$work" && msibuild "$msi" -i Registry.idt -i CustomAction.idt -i Upgrade.idt \
     -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1450 WHERE \`Action\` = 'RemoveExistingProducts'" \
     -q "UPDATE \`File\` SET \`Version\` = '$built.0', \`Language\` = '1033'")
  echo "dist: $msi"
}
build_msi x86 x86
build_msi x64 x64 x86

# The zips: each set with a short text on installing it by hand.
manual() {
  local arch=$1 regsvr
  if [ "$arch" = x64 ]; then
    regsvr='regsvr32 peektip.dll        (the 64-bit regsvr32 in %SystemRoot%\System32)'
  else
    regsvr='regsvr32 peektip.dll        (on 64-bit Windows: %SystemRoot%\SysWOW64\regsvr32.exe)'
  fi
  cat <<EOF | sed 's/$/\r/'
Peektip $version ($arch): picture tips for image files

The installer package Peektip-$version-$arch.msi does all of this for you.
To install by hand instead:

1. Put the five files peektip.dll, pixload.dll, pixworker.exe (the
   helper process that decodes the pictures), handlebank.dll and
   flashread.rll side by side in one folder that stays (for example
   C:\\Program Files\\Peektip).
2. From a command prompt run as administrator, in that folder:
       $regsvr
3. To remove: regsvr32 /u peektip.dll, then delete the folder (sign out
   first if Windows reports the files in use).

The x86 set serves 32-bit programs, the x64 set 64-bit programs (Explorer on
64-bit Windows). On 64-bit Windows, for both kinds, put each set in a folder
of its own and register the x86 set with the 32-bit regsvr32 too.
Hold Shift or Control while pointing to get the plain text tip.
EOF
}
for arch in x86 x64; do
  bindir=$bin32; [ $arch = x64 ] && bindir=$bin64
  stage="$work/Peektip-$version-$arch"
  mkdir -p "$stage"
  for f in "${SET[@]}"; do cp "$bindir/$f" "$stage/"; done
  manual $arch > "$stage/INSTALL.txt"
  rm -f "$out/Peektip-$version-$arch.zip"
  (cd "$work" && zip -q -X -r "$out/Peektip-$version-$arch.zip" "Peektip-$version-$arch")
  echo "dist: $out/Peektip-$version-$arch.zip"
done
