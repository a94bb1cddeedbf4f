#!/usr/bin/env bash
# make demo: the whole road in a real window, on photographs in every format
# the tips serve (tools/make-photos.sh) or, given DIR, on the image files of
# that folder. Under Xvfb, or on your own display when DISPLAY is set.
#   demo.sh [DIR]
# Walks the files twice: in tipview's list view, then in its stand-in for the
# items view of today's folder windows. Leaves in build/demo/: the table
# (table.txt), a shot of tipview's window with each tip in place and the
# pointer drawn (shots/*.window.bmp), each popup close up (shots/*.bmp), and
# two contact sheets: tips.png (in context) and closeups.png; the same for the
# items view in items/, and its in-context sheet items.png. ZO_DEMO_DOCS=FOLDER
# also writes smaller copies of the three sheets there (the README's pictures
# in docs/).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
: "${ZO_BUILD:=$top/build}" "${ZO_NATIVE_BUILD:=$top/build-native}"
demo="$ZO_BUILD/demo"
dir=${1:-}
mkdir -p "$demo"
rm -f "$demo"/*.png "$demo/table.txt" "$demo/manifest.txt" "$demo/items/table.txt"
[ -n "${DISPLAY:-}" ] && export ZO_USE_DISPLAY=1

if [ -n "$dir" ]; then
  [ -d "$dir" ] || { echo "demo: $dir is not a folder" >&2; exit 2; }
  folder=$(readlink -f "$dir")
  manifest="$demo/manifest.txt"
  # The folder's files with an extension the tips serve; nothing is written there.
  exts=" bmp emf gif jpg jpeg jpe pcd pcx png psd sgi tga tif tiff wmf fpx "
  while IFS= read -r -d '' f; do
    name=${f##*/}
    ext=${name##*.}
    [ "$name" != "$ext" ] && [[ "$exts" == *" ${ext,,} "* ]] && printf '%s\tany\t-\t-\n' "$name"
  done < <(find "$folder" -maxdepth 1 -type f -print0) | LC_ALL=C sort -f > "$manifest"
  [ -s "$manifest" ] || { echo "demo: no image files in $folder" >&2; exit 2; }
else
  folder="$demo/samples"
  manifest="$demo/manifest.txt"
  bash "$top/tools/make-photos.sh" "$folder" "$manifest" "$ZO_NATIVE_BUILD/rel/bin" || exit 1
fi

# The list view first, then the stand-in for the items view of today's folder
# windows, over the same files.
bash "$top/tools/wine-session.sh" bash "$top/tools/road.sh" "$ZO_BUILD/win64/bin" "$demo" report \
     --folder "$folder" "$manifest"
status=$?
rm -rf "$demo/items"
bash "$top/tools/wine-session.sh" bash "$top/tools/road.sh" "$ZO_BUILD/win64/bin" "$demo/items" items \
     --folder "$folder" "$manifest" || status=1

sheet() {  # sheet OUT COLUMNS TILES...
  local out=$1 columns=$2
  shift 2
  [ $# -gt 0 ] || return 0
  montage -font DejaVu-Sans -pointsize 13 "$@" -geometry '+8+8' -tile "${columns}x" -background '#dddddd' \
          -depth 8 "$out"
}

# One road's sheets, in its table's order ("name<TAB>shown<TAB>size<TAB>caption<TAB>ms<TAB>result"):
# the in-context sheet CONTEXT and, when given, the close-up sheet CLOSEUPS.
# Sets n, shown and median.
sheets() {  # sheets RUNDIR CONTEXT [CLOSEUPS]
  local run=$1 context_out=$2 closeups_out=${3:-}
  local results="$run/shots/results.tsv" tiles="$run/tiles"
  n=0 shown=0 median=-
  [ -f "$results" ] || return 1
  rm -rf "$tiles"
  mkdir -p "$tiles"
  local context=() closeups=() times=() name seen size caption ms result label
  while IFS=$'\t' read -r name seen size caption ms result; do
    n=$((n + 1))
    label="$name"$'\n'"$([ "$ms" = - ] && echo "no tip" || echo "tip $ms ms")"
    [ "$seen" = yes ] && { shown=$((shown + 1)); [ "$ms" != - ] && times+=("$ms"); }
    [ "$seen" = yes ] || label="$name"$'\n'"no popup"
    if [ -f "$run/shots/$name.window.bmp" ]; then
      # Half size (a popup may hang below the window: the shot is then taller).
      convert "$run/shots/$name.window.bmp" -resize 50% -depth 8 "$tiles/$n-window.png" &&
        context+=(-label "$label" "$tiles/$n-window.png")
    fi
    if [ -n "$closeups_out" ] && [ -f "$run/shots/$name.bmp" ]; then
      convert "$run/shots/$name.bmp" -background '#dddddd' -gravity north -extent 300x316 "$tiles/$n-popup.png" &&
        closeups+=(-label "$label" "$tiles/$n-popup.png")
    fi
  done < "$results"
  # The in-context tiles all take the largest one's size, the picture at the top.
  if ls "$tiles"/*-window.png >/dev/null 2>&1; then
    local size
    size=$(identify -format '%w %h\n' "$tiles"/*-window.png | awk '$1>w{w=$1} $2>h{h=$2} END{print w "x" h}')
    mogrify -background '#dddddd' -gravity north -extent "$size" "$tiles"/*-window.png
  fi
  sheet "$context_out" 4 "${context[@]}"
  [ -n "$closeups_out" ] && sheet "$closeups_out" 6 "${closeups[@]}"
  rm -rf "$tiles"
  if [ ${#times[@]} -gt 0 ]; then
    median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.1f", m}')
  fi
  return 0
}

sheets "$demo/items" "$demo/items.png" || { echo "demo: no results in the items view (see the messages above)"; status=1; }
items_line="items view: shown $shown of $n, median $median ms"
sheets "$demo" "$demo/tips.png" "$demo/closeups.png" || { echo "demo: no results (see the messages above)"; exit 1; }

if [ -n "${ZO_DEMO_DOCS:-}" ]; then
  # For the README: smaller, in 256 colours.
  mkdir -p "$ZO_DEMO_DOCS"
  for f in tips closeups items; do
    [ -f "$demo/$f.png" ] && convert "$demo/$f.png" -resize 1100x -colors 256 PNG8:"$ZO_DEMO_DOCS/$f.png"
  done
fi

echo "demo: shown $shown of $n files, median tip $median ms ($items_line); sheets: $demo/tips.png (in context)," \
     "$demo/closeups.png (close up), $demo/items.png (items view)"
exit $status
