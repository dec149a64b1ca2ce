#!/usr/bin/env bash
# Makes the Debian package velmoraeq_<version>_<architecture>.deb from the Release
# build in build/ (VELMORAEQ_BUILD_DIR to use another) with CPack's DEB generator,
# and prints its path. Installs what is missing first.
#   scripts/package.sh && sudo apt install ./build/velmoraeq_1.0.0_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package
build=${VELMORAEQ_BUILD_DIR:-build}

# A build folder of its own needs neither the tests nor the benchmarks; an existing
# one (scripts/test.sh's) keeps its settings.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORAEQ_BUILD_TESTS=OFF -DVELMORAEQ_BUILD_BENCHMARKS=OFF
else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
fi

if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
    echo "package.sh: $build is not a Release build" >&2
    exit 1
fi

cmake --build "$build" -j "$(nproc)" --target \
    VelmoraEQ_Standalone VelmoraEQ_LV2 VelmoraEQ_VST3 velmoraeq-render velmoraeq_packaging_files

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/velmoraeq_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build" && cpack --config CPackConfig.cmake >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }

if [[ ! -f "$deb" ]]; then
    cat "$build/cpack.log"
    echo "package.sh: CPack did not make $deb" >&2
    exit 1
fi
echo "$deb"
