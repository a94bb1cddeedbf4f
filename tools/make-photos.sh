#!/usr/bin/env bash
# Makes the demo's folder: photographs from the mate-backgrounds package (see
# README, "The demo") written in every format the tips serve, at sizes from
# a small picture to 12 megapixels, with a paletted GIF, an animated GIF made
# of frames of a photograph, a grey picture, a FlashPix file from the shared
# fixtures, two broken files and a text file; and, outside that folder, a
# manifest in the form of tools/make-samples.sh
# ("name<TAB>still|animated|none<TAB>caption<TAB>-").
#   make-photos.sh OUTDIR MANIFEST NATIVE_BINDIR   (the native build's bin, for imgsample)
# ImageMagick writes most formats; imgsample (our own writer) writes TGA and
# Photo CD, which ImageMagick gets wrong, and photo_metafiles.py the metafiles.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$1 manifest=$(readlink -f "$2") native_bin=$(readlink -f "$3")
shared=${ZO_SHARED:-$top/../shared}
photos=${ZO_PHOTOS:-/usr/share/backgrounds/mate/nature}
fpx="$shared/fixtures/fpx/rgb_2048x1536_jpeg90.fpx"
for f in "$photos/LadyBird.jpg" "$fpx"; do
  [ -f "$f" ] || { echo "make-photos: $f is missing (run tools/setup.sh; ../shared beside the clone)" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$manifest"
add() { printf '%s\t%s\t%s\t-\n' "$1" "$2" "$3" >> "$manifest"; }
# photo NAME WxH: the photograph cropped to the aspect of WxH and resized to it, as 8-bit PPM.
photo() {
  local ppm="$work/$1-$2.ppm"
  [ -f "$ppm" ] || convert "$photos/$1.jpg" -resize "$2^" -gravity center -extent "$2" -depth 8 "$ppm"
  echo "$ppm"
}

convert "$(photo LadyBird 4000x3000)" -quality 90 ladybird-4000x3000.jpg;    add ladybird-4000x3000.jpg still 4000x3000x24
convert "$(photo YellowFlower 1920x1200)" -quality 90 yellowflower-1920x1200.jpeg
add yellowflower-1920x1200.jpeg still 1920x1200x24
convert "$(photo Storm 1024x683)" -quality 85 storm-1024x683.jpe;           add storm-1024x683.jpe still 1024x683x24
convert "$(photo Dune 1680x1050)" -define png:color-type=2 PNG24:dune-1680x1050.png
add dune-1680x1050.png still 1680x1050x24
convert "$(photo GreenMeadow 1280x1024)" -type TrueColor BMP3:meadow-1280x1024.bmp
add meadow-1280x1024.bmp still 1280x1024x24
convert "$(photo TwoWings 2560x1600)" -type TrueColor -compress lzw twowings-2560x1600.tif
add twowings-2560x1600.tif still 2560x1600x24
convert "$(photo RainDrops 800x500)" -type TrueColor -compress lzw raindrops-800x500.tiff
add raindrops-800x500.tiff still 800x500x24
"$native_bin/imgsample" tga aqua-1024x640.tga --from "$(photo Aqua 1024x640)"
add aqua-1024x640.tga still 1024x640x24
convert "$(photo Garden 1024x640)" -type TrueColor garden-1024x640.pcx;    add garden-1024x640.pcx still 1024x640x24
convert "$(photo Blinds 960x600)" -type TrueColor blinds-960x600.sgi;      add blinds-960x600.sgi still 960x600x24
convert "$(photo FreshFlower 800x600)" -type TrueColor freshflower-800x600.psd
add freshflower-800x600.psd still 800x600x24
"$native_bin/imgsample" pcd wood-768x512.pcd --from "$(photo Wood 768x512)"
add wood-768x512.pcd still 768x512x24
cp "$fpx" flashpix-2048x1536.fpx; chmod u+w flashpix-2048x1536.fpx
add flashpix-2048x1536.fpx still 2048x1536x24
python3 "$top/tools/photo_metafiles.py" "$(photo GreenMeadow 320x256)" meadow-320x256.emf storm-360x240.wmf.tmp
python3 "$top/tools/photo_metafiles.py" "$(photo Storm 360x240)" storm-360x240.emf.tmp storm-360x240.wmf
rm -f ./*.tmp
add meadow-320x256.emf still 320x256x24
add storm-360x240.wmf still 360x240x24
convert "$(photo YellowFlower 640x400)" -dither FloydSteinberg -colors 256 yellowflower-256colours.gif
add yellowflower-256colours.gif still 640x400x8
convert "$(photo Wood 800x600)" -colorspace Gray -depth 8 -define png:color-type=0 wood-grey-800x600.png
add wood-grey-800x600.png still 800x600x8
convert "$(photo FreshFlower 200x150)" -define png:color-type=2 PNG24:freshflower-200x150.png
add freshflower-200x150.png still 200x150x24
# An animated GIF: eight frames moving across the ladybird photograph.
frames=()
for i in 0 1 2 3 4 5 6 7; do
  frames+=(\( "$(photo LadyBird 1280x800)" -crop 640x400+$((i * 80))+$((i * 50)) +repage -resize 240x150 \))
done
convert -delay 25 -loop 0 "${frames[@]}" -dither FloydSteinberg -colors 128 ladybird-animated.gif
add ladybird-animated.gif animated 240x150x8x8
head -c 400 storm-1024x683.jpe > broken.jpg;                               add broken.jpg none -
head -c $(( $(stat -c %s meadow-1280x1024.bmp) / 2 )) meadow-1280x1024.bmp > truncated.bmp
add truncated.bmp none -
echo "not a picture" > notes.txt;                                          add notes.txt none -
