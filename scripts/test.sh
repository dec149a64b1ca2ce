#!/usr/bin/env bash
# Installs what is missing, builds VelmoraEQ and every test, and runs them:
#  1. the Release build: unit tests and the tests that drive the real application
#     (each starts its own Xvfb and JACK server);
#  2. a clang build with AddressSanitizer and UBSan: unit and editor tests again,
#     and the fuzzers (saved state, audio input) for a bounded time each;
#  3. a clang build with ThreadSanitizer of the unit tests alone (their stress test
#     changes parameters from several threads while audio runs); any report fails it;
#  4. the Debian package, made from the Release build (scripts/package.sh), checked by
#     Debian's tools, installed with apt-get, used from the installed paths and purged
#     (needs root), installed into a minimal Debian tree and used there; and made a
#     second time in another build folder, which must give the same bytes. It comes
#     last, so no other suite runs while it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -LE package

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVELMORAEQ_SANITIZE=ON -DVELMORAEQ_BUILD_FUZZERS=ON \
    -DVELMORAEQ_BUILD_BENCHMARKS=OFF -DVELMORAEQ_APP_TESTS=OFF \
    -DVELMORAEQ_FORMATS=Standalone
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -LE fuzz
# Each fuzzer runs for a fixed time on one core: both at once.
ctest --test-dir build-asan --output-on-failure -L fuzz -j "$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVELMORAEQ_TSAN=ON -DVELMORAEQ_UNIT_TESTS_ONLY=ON \
    -DVELMORAEQ_BUILD_BENCHMARKS=OFF -DVELMORAEQ_APP_TESTS=OFF \
    -DVELMORAEQ_FORMATS=Standalone
cmake --build build-tsan -j "$jobs" --target VelmoraEQTests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L unit --output-on-failure

scripts/package.sh
ctest --test-dir build -L package --output-on-failure
scripts/check-reproducible.sh
