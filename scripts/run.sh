#!/usr/bin/env bash
# Installs what is missing, builds VelmoraEQ in Release and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORAEQ_BUILD_TESTS=OFF -DVELMORAEQ_BUILD_BENCHMARKS=OFF
cmake --build build --target VelmoraEQ_Standalone -j "$(nproc)"

app=build/project/VelmoraEQ_artefacts/Release/Standalone/VelmoraEQ

if [[ -z "${DISPLAY:-}" ]]; then
    echo "VelmoraEQ is built ($app), but it is a desktop application and needs a display:"
    echo "no DISPLAY is set here. Run this command again from a graphical session."
    exit 1
fi

exec "$app"
