#!/usr/bin/env bash
# Takes docs/screenshot.png from the real application: builds it and its driver if
# needed, then the driver starts a private Xvfb and JACK server, unmutes the input and
# loads a shaped state through the settings file, plays a 1 kHz tone into the
# application, waits out the framework's splash, captures the window while both meters
# show the tone, and stops everything again.
#
#   scripts/screenshot.sh [OUT.png]        (default docs/screenshot.png)
#
# VELMORAEQ_BUILD_DIR picks the build folder (default build). Needs Xvfb, jackd and
# xdotool (scripts/install-deps.sh --test); run it on a quiet machine: the dummy JACK
# driver stumbles while a compile runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORAEQ_BUILD_DIR:-build}
output=${1:-docs/screenshot.png}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target VelmoraEQAppDriver -j "$(nproc)"

"$build/tests/app/velmoraeq-app-driver" screenshot "$output"
