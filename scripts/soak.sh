#!/usr/bin/env bash
# Runs the whole suite several times in a row the way CI does (ctest -j2 on
# the native build, then on each Windows build that runs here) while a second
# CPU-heavy job runs beside it, to catch tests that depend on timing or that
# hang on a loaded machine. The heavy job is one busy loop per core
# (KELPIX_SOAK_LOAD=N sets how many, 0 for none). KELPIX_SOAK_PRESETS names
# the configurations (default: native windows windows64; on a host that
# cannot run 32-bit code the windows entries report as skipped, as in CI).
# Each run's ctest log is build/soak-PRESET-RUN.log; any failing run fails
# the whole.
#   scripts/soak.sh [RUNS]      (default 3)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
presets=${KELPIX_SOAK_PRESETS:-native windows windows64}
load=${KELPIX_SOAK_LOAD:-$(nproc)}
./scripts/setup.sh || exit 1
for preset in $presets; do
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" -j"$(nproc)" >/dev/null || { echo "soak: build $preset failed" >&2; exit 1; }
done

busy=()
stop_load() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null; }
trap stop_load EXIT
for _ in $(seq 1 "$load"); do
  sh -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
  busy+=($!)
done
echo "soak: $load busy loops beside the suite (pids ${busy[*]:-none})"

failed=0
for i in $(seq 1 "$runs"); do
  for preset in $presets; do
    log=build/soak-$preset-$i.log
    start=$(date +%s)
    if ctest --preset "$preset" -j2 >"$log" 2>&1; then
      echo "soak: run $i $preset passed ($(grep -h 'tests passed' "$log"), $(( $(date +%s) - start )) s)"
    else
      echo "soak: run $i $preset FAILED ($(( $(date +%s) - start )) s):" >&2
      grep -h 'Failed\|\*\*\*\|winerun:' "$log" >&2
      failed=1
    fi
  done
done
[ $failed -eq 0 ] && echo "soak: $runs runs passed" || echo "soak: FAILED" >&2
exit $failed
