#!/usr/bin/env bash
# Runs zelvocolor and the colour reducers packaged by Debian (pngquant,
# ImageMagick, Pillow) on the same photographs and prints one table: median
# wall time, median CPU time (user + system), peak resident memory and the mean
# CIEDE2000 difference of the result from the original.
#
#   scripts/compare-peers.sh [-r RUNS] [-c CPUS] [IMAGE.png ...]
#
# Without images it makes the 24-megapixel noisy photograph from the bundled
# sample (build/native/bench/make-photo). -c runs every program under
# `taskset -c CPUS` (for example -c 0 for one core). Needs a native build
# (build/native) with the bench tools.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
cpus=""
while getopts "r:c:" option; do
    case $option in
        r) runs=$OPTARG ;;
        c) cpus=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))

build=build/native
tool=${ZELVO_TOOL:-$build/zelvocolor}  # another build of the tool may be compared
makePhoto=$build/bench/make-photo
deltaE=$build/bench/delta-e
for program in "$tool" "$makePhoto" "$deltaE"; do
    [ -x "$program" ] || { echo "missing $program: build $build first" >&2; exit 1; }
done
for program in pngquant convert /usr/bin/time; do
    command -v "$program" >/dev/null || { echo "missing $program (scripts/dependencies.sh)" >&2; exit 1; }
done
python=/usr/bin/python3  # Debian's, which has python3-pil
"$python" -c 'import PIL' 2>/dev/null || { echo "missing python3-pil" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

images=("$@")
if [ ${#images[@]} -eq 0 ]; then
    "$makePhoto" samples/coffee.png "$work/photo-24mp.png" 6000 4000 >&2
    images=("$work/photo-24mp.png")
fi

pinned=()
[ -n "$cpus" ] && pinned=(taskset -c "$cpus")

cat >"$work/pillow.py" <<'EOF'
import sys
from PIL import Image
source, target = sys.argv[1], sys.argv[2]
image = Image.open(source).convert("RGB")
reduced = image.quantize(256, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
reduced.save(target)
EOF

# name | command with IN and OUT (OUT without extension) | output extension
cases=(
    "zelvocolor PNG -> RGB PNG|$tool -q IN OUT.png|png"
    "zelvocolor PNG -> indexed PNG|$tool -q --indexed IN OUT.png|png"
    "zelvocolor PPM -> PPM|$tool -q INPPM OUT.ppm|ppm"
    "zelvocolor --dither 100 -> RGB PNG|$tool -q --dither 100 IN OUT.png|png"
    "zelvocolor --dither 100 -> indexed|$tool -q --indexed --dither 100 IN OUT.png|png"
    "zelvocolor --dither 100 PPM -> PPM|$tool -q --dither 100 INPPM OUT.ppm|ppm"
    "pngquant 256 (dithered)|pngquant --force --output OUT.png 256 -- IN|png"
    "pngquant 256 --nofs|pngquant --force --nofs --output OUT.png 256 -- IN|png"
    "Pillow fast octree|$python $work/pillow.py IN OUT.png|png"
    "ImageMagick convert -colors 256|convert IN -colors 256 OUT.png|png"
)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "conditions: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), ${cpus:+taskset -c $cpus, }median of $runs runs"
for image in "${images[@]}"; do
    ppm="$work/input.ppm"
    "$python" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2])' \
        "$image" "$ppm"
    pixels=$("$python" -c 'import sys; from PIL import Image; w, h = Image.open(sys.argv[1]).size; print(w * h)' "$image")
    distinct=$("$python" -c 'import sys; from PIL import Image; print(len(Image.open(sys.argv[1]).convert("RGB").getcolors(1 << 24)))' "$image")
    echo
    echo "$(basename "$image"): $(awk -v p="$pixels" 'BEGIN { printf "%.1f", p / 1e6 }') MP, $distinct distinct colours"
    printf '| %-38s | %8s | %8s | %9s | %6s | %9s | %10s |\n' program "wall s" "CPU s" "peak MB" "B/px" "CIEDE2000" "file KB"
    printf '|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..40})" "---------:" "---------:" "----------:" "-------:" "----------:" "-----------:"
    for entry in "${cases[@]}"; do
        IFS='|' read -r name command extension <<<"$entry"
        out="$work/out"
        command=${command//INPPM/$ppm}
        command=${command//IN/$image}
        command=${command//OUT/$out}
        : >"$work/walls"; : >"$work/cpus"; : >"$work/peaks"
        for ((run = 0; run < runs; ++run)); do
            rm -f "$out.$extension"
            # shellcheck disable=SC2086
            "${pinned[@]}" /usr/bin/time -f '%e %U %S %M' -o "$work/time" $command >/dev/null 2>&1 || true
            read -r wall user system peak <"$work/time"
            echo "$wall" >>"$work/walls"
            awk -v u="$user" -v s="$system" 'BEGIN { print u + s }' >>"$work/cpus"
            echo "$peak" >>"$work/peaks"
        done
        if [ ! -s "$out.$extension" ]; then
            printf '| %-38s | %8s |\n' "$name" failed
            continue
        fi
        wall=$(median <"$work/walls")
        cpu=$(median <"$work/cpus")
        peak=$(median <"$work/peaks")
        difference=$("$deltaE" "$image" "$out.$extension")
        size=$(( $(stat -c %s "$out.$extension") / 1024 ))
        printf '| %-38s | %8.2f | %8.2f | %9.0f | %6.1f | %9s | %10s |\n' "$name" "$wall" "$cpu" \
            "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
            "$(awk -v k="$peak" -v p="$pixels" 'BEGIN { print k * 1024 / p }')" "$difference" "$size"
    done
done
