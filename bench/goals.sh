#!/usr/bin/env bash
# The speed goals in one run, beside the peers, on a noisy 24-megapixel
# photograph: the tool's phases (wall time and threads of each), PNG ->
# palette PNG and PPM -> PPM against Pillow's fast octree and pngquant, the
# scaling over cores (taskset, PPM -> PPM) and the dithered run over the
# plain one, at 16 and 256 colours. Every figure is the median of paired,
# interleaved runs: one round runs each program once, so all see the same
# machine.
#
#   bench/goals.sh [-r RUNS] [PHOTO.png]
#
# Without a photograph it makes one from the bundled sample with
# ImageMagick: upscaled to 6000 x 4000 with the Lanczos filter, then
# Gaussian noise (about 1.5 million colours). Needs a Release tree in
# build/release (or ZELVO_TREE) with the benchmarks, pngquant, ImageMagick and
# Debian's python3-pil.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
while getopts "r:" option; do
    case $option in
        r) runs=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))

tree=${ZELVO_TREE:-build/release}
tool=$tree/zelvocolor
phases=$tree/bench/phases
python=/usr/bin/python3
for program in "$tool" "$phases"; do
    [ -x "$program" ] || { echo "missing $program: build $tree first (Release, with the benchmarks)" >&2; exit 1; }
done
for program in pngquant convert taskset /usr/bin/time; do
    command -v "$program" >/dev/null || { echo "missing $program" >&2; exit 1; }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "missing python3-pil" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=${1:-}
if [ -z "$photo" ]; then
    photo=$work/noisy24.png
    convert samples/chelsea.png -filter Lanczos -resize '6000x4000!' -attenuate 0.15 +noise Gaussian "$photo"
fi
ppm=$work/noisy24.ppm
"$python" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2])' "$photo" "$ppm"

cat >"$work/pillow.py" <<'EOF'
import sys
from PIL import Image
source, target, colours = sys.argv[1], sys.argv[2], int(sys.argv[3])
reduced = Image.open(source).convert("RGB").quantize(
    colours, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
(reduced.convert("RGB") if target.endswith(".ppm") else reduced).save(target)
EOF

# The cores this script may use (run it under taskset to keep it off others):
# the scaling runs take the first one and the first four of them.
read -r -a allowed <<<"$("$python" -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
all=${#allowed[@]}
one=${allowed[0]}
four=$(IFS=,; echo "${allowed[*]:0:4}")
# name | command (IN, INPPM, OUT)
cases=(
    "zelvo png|$tool -q IN OUT.png"
    "zelvo png dither|$tool -q --dither 100 IN OUT.png"
    "zelvo png 16|$tool -q -n 16 IN OUT.png"
    "zelvo png 16 dither|$tool -q -n 16 --dither 100 IN OUT.png"
    "zelvo ppm|$tool -q INPPM OUT.ppm"
    "zelvo ppm dither|$tool -q --dither 100 INPPM OUT.ppm"
    "zelvo ppm 16|$tool -q -n 16 INPPM OUT.ppm"
    "zelvo ppm 16 dither|$tool -q -n 16 --dither 100 INPPM OUT.ppm"
    "zelvo ppm 1 core|taskset -c $one $tool -q INPPM OUT.ppm"
    "zelvo ppm 4 cores|taskset -c $four $tool -q INPPM OUT.ppm"
    "pillow png|$python $work/pillow.py IN OUT.png 256"
    "pillow ppm|$python $work/pillow.py INPPM OUT.ppm 256"
    "pngquant|pngquant --force --output OUT.png 256 -- IN"
)
for entry in "${cases[@]}"; do : >"$work/${entry%%|*}.walls"; done
for ((round = 0; round < runs; ++round)); do
    for entry in "${cases[@]}"; do
        IFS='|' read -r name command <<<"$entry"
        command=${command//INPPM/$ppm}
        command=${command//IN/$photo}
        command=${command//OUT/$work/out}
        # shellcheck disable=SC2086
        /usr/bin/time -f '%e' -o "$work/time" $command >/dev/null 2>&1 ||
            { echo "$name failed: $command" >&2; exit 1; }
        cat "$work/time" >>"$work/$name.walls"
    done
done
median() { sort -g "$work/$1.walls" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v goal="$2" -v sense="$3" 'BEGIN { ok = sense == "<=" ? v <= goal : v >= goal; print ok ? "met" : "not met" }'; }

echo "conditions: $all processors, load $(cut -d' ' -f1-3 /proc/loadavg), median of $runs paired rounds"
echo "photograph: $("$python" -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); print("%d x %d, %d colours" % (i.size + (len(i.convert("RGB").getcolors(1 << 24)),)))' "$photo")"
echo
echo "phases of PNG -> palette PNG, 256 colours (in one process, median of $runs):"
"$phases" --runs "$runs" "$photo"
echo
printf '| %-22s | %7s |\n' run "wall s"
printf '|%s|%s|\n' "------------------------" "--------:"
for entry in "${cases[@]}"; do printf '| %-22s | %7.2f |\n' "${entry%%|*}" "$(median "${entry%%|*}")"; done
echo
png=$(ratio "zelvo png" "pillow png") ppmRatio=$(ratio "zelvo ppm" "pillow ppm")
scale1=$(ratio "zelvo ppm 1 core" "zelvo ppm") scale4=$(ratio "zelvo ppm 1 core" "zelvo ppm 4 cores")
printf '| %-46s | %6s | %6s | %-7s |\n' goal value target verdict
printf '|%s|%s|%s|%s|\n' "------------------------------------------------" "-------:" "-------:" "---------"
row() { printf '| %-46s | %6s | %6s | %-7s |\n' "$1" "$2" "$4 $3" "$(verdict "$2" "$3" "$4")"; }
row "PNG -> palette PNG over Pillow's fast octree" "$png" 0.45 "<="
row "PPM -> PPM over Pillow's fast octree" "$ppmRatio" 0.5 "<="
row "PPM -> PPM, $all cores over 1" "$scale1" 6 ">="
row "PPM -> PPM, 4 cores over 1" "$scale4" 3 ">="
row "dithered over plain, PNG, 256 colours" "$(ratio "zelvo png dither" "zelvo png")" 1.5 "<="
row "dithered over plain, PNG, 16 colours" "$(ratio "zelvo png 16 dither" "zelvo png 16")" 1.5 "<="
row "dithered over plain, PPM, 256 colours" "$(ratio "zelvo ppm dither" "zelvo ppm")" 1.5 "<="
row "dithered over plain, PPM, 16 colours" "$(ratio "zelvo ppm 16 dither" "zelvo ppm 16")" 1.5 "<="
echo "(pngquant: $(ratio "zelvo png" "pngquant") of its time)"
