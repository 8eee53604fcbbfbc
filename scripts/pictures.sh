#!/usr/bin/env bash
# Makes the README's pictures: docs/chelsea-reduced.png, a part of the bundled
# photograph samples/chelsea.png reduced by zelvocolor to 256 and 16 colours,
# each without and with error diffusion, side by side. The tiles are cut from
# the tool's own output at full size (no scaling, which would mix colours).
# Then the pictures of the help page (docs/help/): a part of
# samples/coffee.png as it is, and as the tool reduces that part under the
# settings the page explains, each a palette PNG of the tool's own.
# Installs the build list and ImageMagick when missing, builds the tool alone
# in build/tool unless ZELVOCOLOR names one.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/dependencies.sh
install_dependencies pictures

tool=${ZELVOCOLOR:-}
if [ -z "$tool" ]; then
    jobs=$(nproc 2>/dev/null || echo 2)
    cmake -S . -B build/tool -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build build/tool -j "$jobs" --target zelvocolor >/dev/null
    tool=build/tool/zelvocolor
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crop=240x160+100+50  # the eyes
tiles=()
for colours in 256 16; do
    for dither in off 80; do
        options=(-q -n "$colours")
        label="$colours colours"
        if [ "$dither" != off ]; then
            options+=(--dither "$dither")
            label+=", diffusion $dither %"
        else
            label+=", no diffusion"
        fi
        out="$work/$colours-$dither.png"
        "$tool" "${options[@]}" samples/chelsea.png "$out"
        convert "$out" -crop "$crop" +repage "$work/tile-$colours-$dither.png"
        tiles+=(-label "$label" "$work/tile-$colours-$dither.png")
    done
done
mkdir -p docs
montage "${tiles[@]}" -tile 2x2 -geometry +4+4 -font DejaVu-Sans -pointsize 13 -background white \
        -strip -define png:exclude-chunks=date,time docs/chelsea-reduced.png
echo "wrote docs/chelsea-reduced.png"

# docs/set-points.png: a grey ramp (levels 0 to 255, left to right) as it is,
# reduced with the default set points, and with thresholds and set points at
# the ends, which keep black, white and every level between.
convert -size 256x1 gradient:black-white -colorspace Gray -depth 8 -scale 256x40! \
        -type TrueColor "PNG24:$work/ramp.png"
"$tool" -q "$work/ramp.png" "$work/ramp-default.png"
"$tool" -q --luma-lower 0 --dark-set-point 0 --luma-upper 255 --light-set-point 255 \
        "$work/ramp.png" "$work/ramp-full.png"
montage -label "levels 0 to 255" "$work/ramp.png" \
        -label "defaults: 0-18 are 8, 238-255 are 247" "$work/ramp-default.png" \
        -label "thresholds and set points 0 and 255" "$work/ramp-full.png" \
        -tile 1x3 -geometry +4+4 -font DejaVu-Sans -pointsize 12 -background white \
        -strip -define png:exclude-chunks=date,time docs/set-points.png
echo "wrote docs/set-points.png"

help=docs/help
mkdir -p "$help"
convert samples/coffee.png -crop 240x160+200+130 +repage -strip \
        -define png:exclude-chunks=date,time "$help/before.png"
# NAME, then the tool's options.
while read -r name options; do
    # shellcheck disable=SC2086  # the options are words
    "$tool" -q --indexed $options "$help/before.png" "$help/$name.png"
done <<'PICTURES'
colors-16 -n 16
colors-16-high-shading -n 16 --shading high
colors-6 -n 6
emphasis-dark -n 16 --emphasis=-1
emphasis-light -n 16 --emphasis 1
no-color-compensation -n 16 --no-compensate
luma-thresholds -n 16 --luma-lower 64 --luma-upper 192
display-gamma -n 16 --display-gamma 1.6
PICTURES
echo "wrote the pictures of $help/zelvocolor.html"
