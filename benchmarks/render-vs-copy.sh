#!/usr/bin/env bash
# velmoraeq-render against a plain copy by sox of the same file, side by side: each
# round runs both, one after the other, so that a machine shared with other work
# loads both alike. Reports the median wall time of each, their ratio and the
# renderer's peak memory, in memory (/dev/shm) and on disk, for 16-bit and float WAV
# and FLAC, with every band shaped and with the equaliser flat.
#
#   benchmarks/render-vs-copy.sh [RENDERER] [MINUTES] [ROUNDS]
#
# Needs sox and GNU time (apt-get install sox time). Defaults: build/tools/render/velmoraeq-render, 20, 5.
set -euo pipefail

renderer=$(realpath "${1:-build/tools/render/velmoraeq-render}")
minutes=${2:-20}
rounds=${3:-5}
shaped=(--set lowGain=4 --set midLowGain=-3 --set midHighGain=2 --set highGain=-5 --set highMS=1)

for tool in sox /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install sox time)" >&2; exit 2; }
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Seconds and peak kilobytes of one run.
timed() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
printf '%-6s %-6s %-7s %8s %8s %6s %9s\n' place input eq sox render ratio peak-KB

for place in /dev/shm /var/tmp; do
    folder=$(mktemp -d "$place/velmoraeq-bench.XXXXXX")
    trap 'rm -rf "$folder"' EXIT

    sox -n -r 44100 -c 2 -b 16 "$folder/in16.wav" synth "$((minutes * 60))" pinknoise vol 0.3
    sox "$folder/in16.wav" -e floating-point -b 32 "$folder/infloat.wav"
    sox "$folder/in16.wav" "$folder/in16.flac"

    for input in in16.wav infloat.wav in16.flac; do
        extension=${input##*.}

        for eq in shaped flat; do
            settings=()
            [[ $eq == shaped ]] && settings=("${shaped[@]}")
            soxTimes=() renderTimes=() peak=0

            for ((round = 0; round < rounds; ++round)); do
                soxTimes+=("$(timed sox "$folder/$input" "$folder/copy.$extension" | cut -d' ' -f1)")
                read -r seconds kilobytes < <(timed "$renderer" "${settings[@]}" "$folder/$input" "$folder/out.$extension")
                renderTimes+=("$seconds")
                (( kilobytes > peak )) && peak=$kilobytes
            done

            soxMedian=$(printf '%s\n' "${soxTimes[@]}" | median)
            renderMedian=$(printf '%s\n' "${renderTimes[@]}" | median)
            printf '%-6s %-6s %-7s %8s %8s %6.2f %9s\n' "${place#/}" "${input#in}" "$eq" "$soxMedian" "$renderMedian" \
                "$(echo "$renderMedian / $soxMedian" | bc -l)" "$peak"
        done
    done

    rm -rf "$folder"
    trap - EXIT
done

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
