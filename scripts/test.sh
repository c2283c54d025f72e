#!/usr/bin/env bash
# Sets up and builds Plaitwell, runs every test suite offscreen, checks the Debian package
# (made, installed, run and removed again; as root only), then builds and runs the suites
# again under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

scripts/setup.sh build -DPLAITWELL_WERROR=ON
(cd build && ctest --output-on-failure --parallel 2 </dev/null)
tests/package/check-package.sh build </dev/null

scripts/setup.sh build-asan -DPLAITWELL_WERROR=ON -DPLAITWELL_SANITIZE=ON \
    -DPLAITWELL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The long-footage tier (label "long") runs once, above: its time is FFmpeg's, not the encoder's.
(cd build-asan && ctest --output-on-failure --parallel 2 -LE long </dev/null)
