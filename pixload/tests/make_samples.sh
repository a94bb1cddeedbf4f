#!/usr/bin/env bash
# Sample pictures for the pixload tests, made on the build host with
# ImageMagick and our own metafile writer: 120 x 80 quadrants (red top left,
# lime top right, blue bottom left, white bottom right) in every format, and a
# few variants (grey, alpha, 1-bit, an animated GIF).
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
q="-depth 8 -type TrueColor"
convert -size 60x40 xc:red -size 60x40 xc:lime +append \
        \( -size 60x40 xc:blue -size 60x40 xc:white +append \) -append -depth 8 quad.ppm
for ext in bmp tif tiff jpg jpeg jpe pcx sgi psd; do convert quad.ppm $q -quality 95 quad.$ext; done
# Top-left origin said in the header (ImageMagick writes rows top first either way).
convert quad.ppm $q -orient TopLeft quad.tga
# TIFFs of JPEG strips (RGB and YCbCr samples) and of CMYK inks.
convert quad.ppm $q -compress JPEG -quality 95 quad-jpeg.tif
convert quad.ppm $q -colorspace YCbCr -compress JPEG -quality 95 quad-ycc.tif
convert quad.ppm -depth 8 -colorspace CMYK -compress Zip quad-cmyk.tif
convert quad.ppm PNG24:quad.png
convert quad.ppm quad.gif
# Photo CD holds a 768 x 512 base image; ImageMagick centres smaller pictures in it.
convert quad.ppm -scale 768x512! quad.pcd
# Variants: grey, transparent right half, 1-bit indexed, tall.
convert -size 40x40 gradient:black-white -depth 8 -colorspace Gray grey.png
convert quad.ppm -colorspace Gray -depth 8 -type Grayscale grey.jpg
convert -size 60x80 xc:red -size 60x80 xc:none +append PNG32:alpha.png
convert -size 60x80 xc:black -size 60x80 xc:white +append -type Bilevel -define png:bit-depth=1 -define png:color-type=3 PNG8:bw.png
convert -size 60x80 xc:black -size 60x80 xc:white +append -type Bilevel -depth 1 bw.tif
convert quad.ppm -rotate 90 $q tall.bmp
# Animated GIF, 40 x 30, loops for ever: red, lime, then a blue 10 x 10 square
# at (20, 10) over the lime (disposal none), each 10 cs.
convert -loop 0 -delay 10 -dispose none -size 40x30 xc:red -size 40x30 xc:lime \
        \( -size 10x10 xc:blue -repage 40x30+20+10 \) anim.gif
# The quadrants as four image blocks with no delay between them: one picture.
convert -delay 0 -dispose none \( -size 60x40 xc:red -repage 120x80+0+0 \) \( -size 60x40 xc:lime -repage 120x80+60+0 \) \
        \( -size 60x40 xc:blue -repage 120x80+0+40 \) \( -size 60x40 xc:white -repage 120x80+60+40 \) blocks.gif
# Played as two pictures: red with the blue square (no delay between them),
# then lime; loops for ever.
convert -loop 0 -dispose none -delay 0 -size 40x30 xc:red -delay 10 \( -size 10x10 xc:blue -repage 40x30+20+10 \) \
        -size 40x30 xc:lime zerodelay.gif
# Two frames played once (no loop extension... -loop 1 writes count 1).
convert -loop 1 -delay 5 -size 40x30 xc:red -size 40x30 xc:blue once.gif
# The quadrants as a camera stores them under each orientation (the stored
# rows turned back), tagged: JPEG with an EXIF block, TIFF with its tag, and
# Deflate and JPEG TIFFs (not every road reads them itself; JPEG is decoded
# reduced in the smaller boxes).
undo=("" "" "-flop" "-rotate 180" "-flip" "-transpose" "-rotate -90" "-transverse" "-rotate 90")
names=("" TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom)
for v in 1 2 3 4 5 6 7 8; do
  convert quad.ppm ${undo[$v]} $q -quality 95 stored$v.jpg
  python3 "$here/exif_orient.py" stored$v.jpg orient$v.jpg $v
  rm stored$v.jpg
  convert quad.ppm ${undo[$v]} $q -compress None -orient ${names[$v]} orient$v.tif
  convert quad.ppm ${undo[$v]} $q -compress Zip -orient ${names[$v]} orient$v-zip.tif
  convert quad.ppm ${undo[$v]} $q -compress JPEG -quality 95 -orient ${names[$v]} orient$v-jpeg.tif
done
# Progressive JPEGs of 2400 x 1600 (1/8 covers the tip: read without holding
# every coefficient) in each sampling, one stored turned with orientation 6,
# and a small one that libjpeg decodes at a larger scale.
convert quad.ppm -scale 2400x1600! prog-big.ppm
convert prog-big.ppm $q -quality 90 -interlace JPEG -sampling-factor 2x1 prog422.jpg
convert prog-big.ppm $q -quality 90 -interlace JPEG -sampling-factor 1x1 prog444.jpg
convert prog-big.ppm $q -quality 90 -interlace JPEG -sampling-factor 2x2 prog420.jpg
convert prog-big.ppm -colorspace Gray -depth 8 -type Grayscale -interlace JPEG prog-grey.jpg
convert prog-big.ppm -rotate -90 $q -quality 90 -interlace JPEG -sampling-factor 1x2 stored-prog.jpg
python3 "$here/exif_orient.py" stored-prog.jpg prog-orient6.jpg 6
convert quad.ppm $q -quality 95 -interlace JPEG prog-small.jpg
rm prog-big.ppm stored-prog.jpg
# Row-streaming equivalence: a 1500 x 1000 photo-like picture (the fit
# samples rows and columns) and a 100 x 70 one (the fit enlarges), in each
# layout the row decoders read.
convert -size 1500x1000 -seed 3 plasma:fractal -depth 8 photo.ppm
convert photo.ppm -resize 100x70! -depth 8 small.ppm
for p in photo small; do
  convert $p.ppm $q BMP3:$p.bmp
  convert $p.ppm -type Palette -compress RLE BMP3:$p-rle8.bmp
  convert $p.ppm -colors 16 -compress None BMP3:$p-4bit.bmp
  convert $p.ppm -alpha set -channel A -fx 'i/w' +channel -define bmp:format=bmp4 BMP:$p-alpha.bmp
  convert $p.ppm $p.gif
  convert $p.ppm PNG24:$p.png
  convert $p.ppm -interlace PNG PNG24:$p-il.png
  convert $p.ppm -alpha set -channel A -fx 'j/h' +channel PNG32:$p-alpha.png
  convert $p.ppm -colorspace Gray -depth 8 -type Grayscale PNG:$p-grey.png
  convert $p.ppm PNG8:$p-pal.png
  convert $p.ppm -depth 16 PNG48:$p-16.png
  convert $p.ppm -interlace GIF -transparent "$(convert $p.ppm -format '%[pixel:p{5,5}]' info:)" $p-il.gif
  convert $p.ppm $q -compress None $p.tga
  convert $p.ppm $q -compress RLE $p-rle.tga
  convert $p.ppm -type Palette -compress RLE $p-pal.tga
  convert $p.ppm $q $p.pcx
  convert $p.ppm -type Palette $p-pal.pcx
  convert $p.ppm $q -compress None $p.tif
  convert $p.ppm $q -compress LZW $p-lzw.tif
  convert $p.ppm $q -compress RLE $p-packbits.tif
  convert $p.ppm $q -compress LZW -define tiff:tile-geometry=64x64 $p-tiles.tif
  convert $p.ppm -colorspace Gray -type Grayscale -compress LZW $p-grey.tif
  convert $p.ppm -type Palette -compress LZW $p-pal.tif
  convert $p.ppm -depth 16 -compress None -define tiff:endian=msb $p-16.tif
  convert $p.ppm $q -compress Zip -define tiff:predictor=2 $p-zip.tif
  convert $p.ppm -depth 16 -compress Zip -define tiff:predictor=2 $p-zip16.tif
  convert $p.ppm $q -compress None $p.sgi
  convert $p.ppm $q -compress RLE $p-rle.sgi
  convert $p.ppm $q -compress None $p.psd
  convert $p.ppm $q -compress RLE $p-rle.psd
  convert $p.ppm -colorspace Gray -type Grayscale -compress RLE $p-grey.psd
done
rm -f photo.ppm small.ppm
python3 "$here/make_metafiles.py" "$out"
# Small files declaring pictures beyond the size budget, in a folder of their
# own: the soak's tips are taken on every file of this one.
python3 "$here/make_hostile.py" "$out/budget"
touch stamp
