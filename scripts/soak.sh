#!/usr/bin/env bash
# Runs the Wine scenarios several times in a row while a busy loop keeps one
# core occupied, to catch scenarios that depend on timing. Builds the 64-bit
# configuration first (the 32-bit one where this host can run it, with
# KELPIX_SOAK_PRESET=windows). Each run's ctest log is
# build/soak-PRESET-RUN.log; any failing run fails the whole.
#   scripts/soak.sh [RUNS]      (default 3)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
preset=${KELPIX_SOAK_PRESET:-windows64}
./scripts/setup.sh || exit 1
cmake --preset "$preset" >/dev/null || exit 1
cmake --build --preset "$preset" -j"$(nproc)" >/dev/null || { echo "soak: build failed" >&2; exit 1; }

sh -c 'while :; do :; done' &
busy=$!
trap 'kill $busy 2>/dev/null' EXIT
echo "soak: one core kept busy by process $busy"

failed=0
for i in $(seq 1 "$runs"); do
  log=build/soak-$preset-$i.log
  start=$(date +%s)
  if ctest --preset "$preset" -R '^wine\.' >"$log" 2>&1; then
    echo "soak: run $i passed ($(grep -h 'tests passed' "$log"), $(( $(date +%s) - start )) s)"
  else
    echo "soak: run $i FAILED ($(( $(date +%s) - start )) s):" >&2
    grep -h 'Failed\|\*\*\*' "$log" >&2
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "soak: $runs runs passed" || echo "soak: FAILED" >&2
exit $failed
