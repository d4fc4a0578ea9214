#!/usr/bin/env bash
# Sets up the machine, builds both configurations and runs every test:
# the native unit tests, then the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)

cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
ctest --preset native -j"$jobs" | tee build/native-ctest.log | tail -n 5

cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
ctest --preset windows | tee build/windows-ctest.log | tail -n 5

echo "== summary =="
grep -h "tests passed" build/native-ctest.log build/windows-ctest.log
