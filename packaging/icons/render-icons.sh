#!/bin/sh
# Renders the PNG sizes of the application icon from its scalable SVG (needs rsvg-convert).
#   render-icons.sh HICOLOR_DIR OUTPUT_DIR SIZE...
# reads HICOLOR_DIR/scalable/apps/velmora.svg and writes OUTPUT_DIR/<size>x<size>/apps/velmora.png.
# `cmake --build build --target velmora_render_icons` runs it on the icons in the source tree.
set -eu
if [ $# -lt 3 ]; then
    echo "usage: $0 HICOLOR_DIR OUTPUT_DIR SIZE..." >&2
    exit 2
fi
svg=$1/scalable/apps/velmora.svg
out=$2
shift 2
for size in "$@"; do
    mkdir -p "$out/${size}x$size/apps"
    rsvg-convert --width "$size" --height "$size" --output "$out/${size}x$size/apps/velmora.png" "$svg"
done
