#!/usr/bin/env bash
# Sets up the machine, builds the native, the 32-bit and the 64-bit Windows
# configurations and runs every test: the native unit tests, then each Windows
# build's tests under Wine. On a host that cannot run 32-bit code (or with
# KELPIX_NO_32BIT=1) the 32-bit build is still built and its image checked,
# and its Wine entries report as skipped with the reason; a failure anywhere
# fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh || exit 1
source tests/wine/lib.sh
wine_find_tools
jobs=$(nproc)
status=0

# run_preset NAME: configure, build and test one preset; its ctest log is
# build/NAME-ctest.log
run_preset() {
  local name=$1
  cmake --preset "$name" >/dev/null || { echo "test: configure $name failed" >&2; status=1; return; }
  cmake --build --preset "$name" -j"$jobs" || { echo "test: build $name failed" >&2; status=1; return; }
  echo "== ctest $name =="
  ctest --preset "$name" -j"$jobs" >"build/$name-ctest.log" 2>&1 || status=1
  tail -n 8 "build/$name-ctest.log"
}

if wine_host_runs_32bit; then
  win32_note="32-bit Windows build: ran"
else
  win32_note="32-bit Windows build: built and image-checked; Wine entries skipped: $(wine_no32_reason)"
fi

run_preset native
run_preset windows
run_preset windows64

echo "== summary =="
for name in native windows windows64; do
  log=build/$name-ctest.log
  if [ -f "$log" ]; then
    printf '%-10s %s\n' "$name:" "$(grep -h "tests passed" "$log" || echo "no ctest summary")"
    skipped=$(grep -c '\*\*\*Skipped\| Not Run' "$log" || true)
    [ "$skipped" -gt 0 ] && printf '%-10s %s entries skipped\n' "" "$skipped"
  else
    printf '%-10s %s\n' "$name:" "not run"
  fi
done
echo "$win32_note"
echo "64-bit Windows build: ran"
[ $status -eq 0 ] && echo "test: all passed" || echo "test: FAILED" >&2
exit $status
