#!/usr/bin/env bash
# Measures the whole application while it works: CPU time per second (user + system,
# all threads, from /proc/PID/stat) and peak resident memory (VmHWM from
# /proc/PID/status) over SECONDS (default 30), with a 1 kHz tone flowing through JACK,
# the input unmuted, a shaped state loaded and the editor shown. The driver starts a
# private Xvfb and JACK server (dummy driver, 48 kHz, 1024 frames) and stops them again.
#
#   scripts/measure-app.sh [SECONDS]
#
# VELMORAEQ_BUILD_DIR picks the build folder (default build). Run it while nothing
# else is busy: a compile beside it changes the figures and makes JACK xrun.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORAEQ_BUILD_DIR:-build}
seconds=${1:-30}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target VelmoraEQAppDriver -j "$(nproc)"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/tests/app/velmoraeq-app-driver" measure "$seconds"
