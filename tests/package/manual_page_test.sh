#!/usr/bin/env bash
# The manual page formats without a single groff warning, and names every
# option that the tool's --help lists.
set -euo pipefail
page=$1 tool=$2

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "groff warnings for $page:"; echo "$warnings"; exit 1
fi
text=$(groff -man -Tutf8 "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
    grep -q "^$section" <<<"$text" || { echo "no section $section"; exit 1; }
done
options=$("$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || { echo "no options in --help"; exit 1; }
missing=0
for option in $options; do
    # An option's entry in the page: the name set in bold or as an item.
    grep -q -- "$option" <<<"$text" || { echo "the manual page lacks $option"; missing=1; }
done
exit "$missing"
