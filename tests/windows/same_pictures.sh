#!/usr/bin/env bash
# Requires the same PNG pictures, pixel for pixel (ImageMagick's compare), in
# two folders, and at least one of them.
#   same_pictures.sh FOLDER OTHER-FOLDER
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v compare >/dev/null ||
    fail "ImageMagick is not installed; scripts/dependencies.sh installs imagemagick"
count=0
for picture in "$1"/*.png; do
    [ -e "$picture" ] || fail "no pictures in $1"
    other=$2/$(basename "$picture")
    [ -f "$other" ] || fail "$other is missing"
    differing=$(compare -metric AE "$picture" "$other" null: 2>&1) || true
    [ "$differing" = 0 ] || fail "$(basename "$picture"): $differing pixels differ"
    count=$((count + 1))
done
[ "$(ls "$2"/*.png | wc -l)" -eq "$count" ] || fail "$2 holds pictures that $1 does not"
echo "$count pictures alike"
