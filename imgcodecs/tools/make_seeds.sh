#!/usr/bin/env bash
# make_seeds.sh IMGSAMPLE OUTDIR: small seed files per format for the fuzzers:
# imgsample's quadrants plus ImageMagick variants when convert is installed.
set -u
imgsample=$1 out=$2
for f in tga pcx sgi psd pcd; do mkdir -p "$out/$f"; "$imgsample" $f "$out/$f/quadrants.$f" 12 10; done
mkdir -p "$out/png" "$out/tiff"
if command -v convert >/dev/null 2>&1; then
  src="$out/src.ppm"
  convert -size 13x7 xc:red -fill blue -draw 'rectangle 2,1 8,5' -depth 8 "$src" 2>/dev/null
  n=0
  while IFS='|' read -r fmt args; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    convert "$src" $args "$fmt:$out/$fmt/im$n.$fmt" 2>/dev/null || true
  done <<'LIST'
tga|-compress None
tga|-compress RLE
tga|-type Palette -compress RLE
tga|-type Grayscale -compress RLE
tga|-alpha set -compress RLE
pcx|-compress RLE
pcx|-type Palette
pcx|-alpha set
sgi|-compress RLE
sgi|-compress None
sgi|-depth 16
sgi|-type Grayscale
sgi|-alpha set
psd|-compress RLE
psd|-compress None
psd|-depth 16
psd|-type Palette
psd|-colorspace CMYK
psd|-type Grayscale -alpha set
png|-depth 8
png|-depth 16 -interlace PNG
png|-type Grayscale -depth 8 -define png:bit-depth=2
png|-type Grayscale -depth 16
png|-type GrayscaleAlpha -alpha set -depth 8 -interlace PNG
png|-alpha set -depth 8
png|-alpha set -depth 16
png|-colors 16 -interlace PNG
png|-colors 2
png|-depth 8 -transparent blue -define png:color-type=2
png|-type Grayscale -depth 8 -transparent black -define png:color-type=0
png|-colors 4 -transparent blue
tiff|-compress zip -define tiff:predictor=2
tiff|-compress zip -define tiff:predictor=1 -define tiff:rows-per-strip=2
tiff|-depth 16 -compress zip -define tiff:predictor=2 -define tiff:endian=msb
tiff|-depth 16 -compress lzw -define tiff:predictor=2
tiff|-interlace plane -compress zip -define tiff:rows-per-strip=3
tiff|-interlace plane -compress lzw -define tiff:predictor=2 -define tiff:tile-geometry=16x16
tiff|-compress zip -define tiff:tile-geometry=16x16
tiff|-colorspace cmyk -compress zip
tiff|-colorspace cmyk -compress lzw -define tiff:tile-geometry=16x16
tiff|-type Grayscale -depth 16 -compress zip -define tiff:predictor=2
tiff|-compress jpeg -quality 50
tiff|-colorspace YCbCr -compress jpeg -quality 50
tiff|-colorspace YCbCr -compress jpeg -quality 50 -define tiff:tile-geometry=16x16
tiff|-colorspace cmyk -compress jpeg -quality 50 -interlace plane
LIST
  rm -f "$src"
fi
touch "$out/stamp"
