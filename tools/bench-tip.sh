#!/usr/bin/env bash
# Tip latency as the shell sees it (GetInfoTip called -> popup placed) and the
# peak private memory of the process during a tip, inside a Wine session, with
# the extension registered from an app folder. Files: a 12-megapixel photo in
# every raster format (8-bit RGB; paletted GIF, BMP and PCX; raw and RLE
# variants where a format has both; an interlaced PNG; a JPEG stored turned,
# with EXIF orientation 6; Deflate, JPEG and CMYK TIFFs; progressive, CMYK and
# grey JPEGs; a 16-bit PNG), the 4000 x 3000
# FlashPix fixture, and the 64-megapixel size cap (8192 x 8192) of each format
# that reaches it; and the 12-megapixel JPEG once more with the pointer on an
# item of the stand-in for the items view of today's folder windows. The
# ratio column is against the 12-megapixel JPEG of the same run.
#   bench-tip.sh BINDIR WORKDIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$1 work=$2
shared=${ZO_SHARED:-$top/../shared}
runs=${ZO_TIP_RUNS:-5}
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }
mkdir -p "$work/app" "$work/tips"
for f in peektip.dll pixload.dll pixworker.exe handlebank.dll flashread.rll tipbench.exe; do
  [ -f "$bin/$f" ] || { echo "bench-tip: $bin/$f is missing"; exit 1; }
  cp "$bin/$f" "$work/app/"
done

# NAME.EXT:ImageMagick options FORMAT (the last word is the output format).
set12=("rgb.jpg:-quality 90 JPG" "rgb.png:-depth 8 PNG24" "il.png:-interlace PNG -depth 8 PNG24" "rgb.bmp:-type TrueColor BMP3" "pal.bmp:-colors 256 -type Palette BMP3"
       "pal.gif:-colors 256 GIF" "raw.tif:-compress None TIFF" "lzw.tif:-compress LZW TIFF" "raw.tga:-compress None TGA"
       "rle.tga:-compress RLE TGA" "rgb.pcx:-type TrueColor PCX" "pal.pcx:-colors 256 -type Palette PCX"
       "raw.sgi:-compress None SGI" "rle.sgi:-compress RLE SGI" "raw.psd:-compress None PSD" "rle.psd:-compress RLE PSD"
       "zip.tif:-compress Zip -define tiff:predictor=2 TIFF" "jpeg.tif:-compress JPEG -quality 90 TIFF"
       "cmyk.tif:-colorspace CMYK -compress Zip TIFF" "prog.jpg:-interlace JPEG -quality 90 JPG"
       "cmyk.jpg:-colorspace CMYK -quality 90 JPG" "grey.jpg:-colorspace Gray -quality 90 JPG"
       "rgb16.png:-depth 16 PNG48")
set64=("rgb.jpg:-quality 90 JPG" "rgb.png:-depth 8 PNG24" "il.png:-interlace PNG -depth 8 PNG24" "rgb.bmp:-type TrueColor BMP3" "raw.tif:-compress None TIFF"
       "lzw.tif:-compress LZW TIFF" "raw.tga:-compress None TGA" "rle.tga:-compress RLE TGA" "rgb.pcx:-type TrueColor PCX"
       "raw.sgi:-compress None SGI" "rle.sgi:-compress RLE SGI" "raw.psd:-compress None PSD" "rle.psd:-compress RLE PSD")
src12="$work/tips/src-12mp.ppm" src64="$work/tips/src-64mp.ppm"
[ -f "$src12" ] || convert -size 4000x3000 -seed 7 plasma:fractal -depth 8 "$src12"
[ -f "$src64" ] || convert "$src12" -resize 8192x8192! "$src64"
for entry in "${set12[@]}"; do
  n=${entry%%:*} o=${entry#*:}; out="$work/tips/12mp-$n"
  [ -f "$out" ] || convert "$src12" ${o% *} "${o##* }:$out"
done
for entry in "${set64[@]}"; do
  n=${entry%%:*} o=${entry#*:}; out="$work/tips/64mp-$n"
  [ -f "$out" ] || convert "$src64" ${o% *} "${o##* }:$out"
done
# The photo as a camera held upright stores it: turned, with EXIF orientation 6.
if [ ! -f "$work/tips/12mp-orient6.jpg" ]; then
  convert "$src12" -rotate -90 -quality 90 "$work/tips/stored6.jpg"
  python3 "$top/pixload/tests/exif_orient.py" "$work/tips/stored6.jpg" "$work/tips/12mp-orient6.jpg" 6
  rm "$work/tips/stored6.jpg"
fi
cp "$shared/fixtures/fpx/rgb_4000x3000_jpeg90_tex.fpx" "$work/tips/12mp-texture.fpx"
chmod u+w "$work/tips/12mp-texture.fpx"

files=("$work/tips/12mp-rgb.jpg" "$work/tips/12mp-texture.fpx")
for entry in "${set12[@]:1}"; do files+=("$work/tips/12mp-${entry%%:*}"); done
files+=("$work/tips/12mp-orient6.jpg")
for entry in "${set64[@]}"; do files+=("$work/tips/64mp-${entry%%:*}"); done
args=()
for f in "${files[@]}"; do args+=("$(winpath "$f")"); done
"$WINE" regsvr32 /s "$(winpath "$work/app/peektip.dll")"
"$WINE" "$(winpath "$work/app/tipbench.exe")" "$runs" "${args[@]}" | tr -d '\r'
