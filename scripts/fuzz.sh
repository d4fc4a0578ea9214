#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for SECONDS, one
# after the other:
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (default 60 s, every target)
# Targets: package descriptor inform errorpage webrecord. Each starts from its
# seed corpus tests/fuzz/corpus/<target>/ and keeps what it finds new in
# build/fuzz/corpus/<target>/; an input that crashes lands in
# build/fuzz/artifacts/. The exit code is 1 when any target found a crash.
# Not part of the test command: only this script needs clang's libFuzzer
# (scripts/setup.sh --fuzz installs it).
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(package descriptor inform errorpage webrecord)

./scripts/setup.sh --fuzz || exit 1
jobs=${KELPIX_JOBS:-2}
mkdir -p build
cmake --preset native -B build/fuzz -DKELPIX_FUZZ=ON -DKELPIX_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >build/fuzz-configure.log 2>&1 \
  || { cat build/fuzz-configure.log; exit 1; }
cmake --build build/fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}" || exit 1

mkdir -p build/fuzz/artifacts
failed=()
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$t"
  echo "== fuzz_$t for ${seconds}s"
  if build/fuzz/"fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
       -artifact_prefix="build/fuzz/artifacts/$t-" "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t" \
       >"build/fuzz/$t.log" 2>&1; then
    grep -E '^(#[0-9]+.*DONE|Done|stat::number_of_executed_units|stat::peak_rss_mb)' "build/fuzz/$t.log" | tail -n 3
    echo "   fuzz_$t: clean ($(ls "build/fuzz/corpus/$t" | wc -l) inputs in its corpus)"
  else
    failed+=("$t")
    grep -E 'ERROR|SUMMARY|Test unit written|==[0-9]+==' "build/fuzz/$t.log" | head -n 20
    echo "   fuzz_$t: FOUND A FAULT (build/fuzz/$t.log)"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: faults in: ${failed[*]}"; exit 1; }
echo "fuzz: every target ran ${seconds}s clean"
