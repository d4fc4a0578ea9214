#!/usr/bin/env bash
# Benchmarks of the package tool, each against a reference measured in the
# same run:
#   1. extraction throughput of `kelpix-pack extract` / the reference extractor
#      (bench_ref_extract: zlib inflate through a reused 1 MiB buffer + writes)
#   2. peak memory of `kelpix-pack extract` on a package with one 1 GiB file
#      stored in 256 MiB blocks
#   3. builder throughput (1 core and all cores) / `tar | pigz -6 -p 2`, and the
#      package size / the size of zlib level 6 streams of the same blocks
#   4. the stub under Wine (the 32-bit one where the host runs 32-bit code,
#      else the 64-bit one): extraction of the corpus package with the window
#      shown and hidden / `kelpix-pack extract` of the same package, time from
#      start to the engine for a small setup, the start-to-end time of a tiny
#      setup (window allowed and /hide) / a tiny NSIS installer made here with
#      makensis, and the size of both stubs
# usage: bench/run.sh [CORPUS_MB=200]     results in bench/out/results.txt
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-200}
out=bench/out
mkdir -p "$out"

command -v pigz >/dev/null || { apt-get install -y -qq pigz >/dev/null 2>&1 || sudo apt-get install -y -qq pigz; }
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target kelpix-pack bench_make_corpus bench_ref_extract bench_maxrss >/dev/null
bin=build/native
bb=build/native/bench
pack=$bin/kelpix-pack

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
mbs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / 1048576 / b }'; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

corpus=$out/corpus-$mb
[ -d "$corpus" ] || $bb/bench_make_corpus "$corpus" "$mb" 1
bytes=$(du -sb --apparent-size "$corpus" | cut -f1)

# a minimal program image is enough for the tool
stub=$out/stub.bin
head -c 4096 /dev/zero >"$stub"
printf 'MZ' | dd of="$stub" conv=notrunc status=none
printf 'PE' | dd of="$stub" bs=1 seek=256 conv=notrunc status=none
printf 'BRAVO*oak%061dDELTA*elm' 0 | dd of="$stub" bs=1 seek=1024 conv=notrunc status=none
engine=Setup.exe

# --- builder ----------------------------------------------------------------
best_build() {  # best_build THREADS -> seconds (best of 2)
  local best=""
  for _ in 1 2; do
    sync
    local t0; t0=$(now)
    $pack build --stub "$stub" --files "$corpus" --engine "$engine" --threads "$1" -q -o "$out/pkg.exe"
    local t; t=$(secs "$t0" "$(now)")
    if [ -z "$best" ] || less "$t" "$best"; then best=$t; fi
  done
  echo "$best"
}
best_pigz() {
  local best=""
  for _ in 1 2; do
    local t0; t0=$(now)
    tar -cf - -C "$corpus" . | pigz -6 -p 2 >/dev/null
    local t; t=$(secs "$t0" "$(now)")
    if [ -z "$best" ] || less "$t" "$best"; then best=$t; fi
  done
  echo "$best"
}
cat "$corpus"/data/* >/dev/null  # warm the page cache
t_pigz=$(best_pigz)
t_b1=$(best_build 1)
t_bn=$(best_build "$(nproc)")
pkg_size=$(stat -c %s "$out/pkg.exe")
read -r z6 _ < <($bb/bench_ref_extract --zlib-size "$corpus" 4194304 6)

# --- extraction ----------------------------------------------------------------
# Runs alternate between the two extractors so that both meet the same
# machine state; after a warm-up round, the best of five runs counts.
timed_extract() {  # timed_extract CMD... -> seconds
  rm -rf "$out/x"
  sync
  local t0; t0=$(now)
  "$@" "$out/x" >/dev/null
  secs "$t0" "$(now)"
}
t_ref=""; t_kx=""
for i in 0 1 2 3 4 5; do
  a=$(timed_extract $bb/bench_ref_extract "$out/pkg.exe")
  b=$(timed_extract $pack extract "$out/pkg.exe")
  [ "$i" -eq 0 ] && continue
  if [ -z "$t_ref" ] || less "$a" "$t_ref"; then t_ref=$a; fi
  if [ -z "$t_kx" ] || less "$b" "$t_kx"; then t_kx=$b; fi
done
diff -r "$corpus" "$out/x" >/dev/null && same=yes || same=NO
rm -rf "$out/x"

# --- peak memory -------------------------------------------------------------------
huge=$out/huge
[ -f "$huge/huge.bin" ] || $bb/bench_make_corpus --single "$huge" 1024
$pack build --stub "$stub" --files "$huge" --engine huge.bin --block-size 256M -q -o "$out/huge.exe"
rss=$($bb/bench_maxrss $pack extract "$out/huge.exe" "$out/hx" 2>&1 >/dev/null | awk '/maxrss_kib/ {print $2}')
cmp -s "$huge/huge.bin" "$out/hx/huge.bin" && hsame=yes || hsame=NO
rm -rf "$out/hx" "$out/huge.exe"

# --- the stub under Wine -----------------------------------------------------------
source tests/wine/lib.sh
wine_find_tools
if wine_host_runs_32bit; then wpreset=windows; else wpreset=windows64; fi
for p in windows windows64; do
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j"$(nproc)" --target KelpixStub testengine kdebugview >/dev/null
done
wbuild=build/$wpreset
wfiles=$out/stub-files
rm -rf "$wfiles" && cp -r "$corpus" "$wfiles" && cp "$wbuild/testengine.exe" "$wfiles/Engine.exe"
$pack build --stub "$wbuild/KelpixStub.exe" --files "$wfiles" --engine Engine.exe -q -o "$out/stub-pkg.exe"
rm -rf "$wfiles"
small=$out/small-files
rm -rf "$small" && mkdir -p "$small" && cp "$wbuild/testengine.exe" "$small/Engine.exe"
head -c 200000 /dev/urandom >"$small/data.bin"
printf 'a small setup\r\n' >"$small/readme.txt"
$pack build --stub "$wbuild/KelpixStub.exe" --files "$small" --engine Engine.exe -q -o "$out/small.exe"
rm -rf "$small"
# a tiny setup (one small file, an engine that ends at once) and a tiny NSIS
# installer of the same file
tiny=$out/tiny-files
rm -rf "$tiny" && mkdir -p "$tiny" && cp "$wbuild/testengine.exe" "$tiny/Engine.exe"
printf 'a tiny setup\r\n' >"$tiny/readme.txt"
$pack build --stub "$wbuild/KelpixStub.exe" --files "$tiny" --engine Engine.exe --engine-args "/exit=0" -q \
  -o "$out/tiny.exe"
if [ "$wpreset" = windows64 ]; then ntarget=amd64-unicode; else ntarget=x86-unicode; fi
makensis -V1 -DTARGET=$ntarget -DOUT="$PWD/$out/tiny-nsis.exe" -DPAYLOAD="$PWD/$tiny/readme.txt" \
  tests/wine/engines/nsis_install.nsi >/dev/null
rm -rf "$tiny"
tests/wine/winerun --prefix "$PWD/$wbuild/wineprefix" --timeout 1200 --shell bench/stub-session.sh \
  "$PWD/$wbuild" "$PWD/$out/stub-pkg.exe" "$PWD/$pack" "$PWD/$out/small.exe" "$PWD/$out/stub.txt" \
  "$PWD/$out/tiny.exe" "$PWD/$out/tiny-nsis.exe"
val() { awk -v k="$1" '$1 == k { print $2 }' "$out/stub.txt"; }
size32=$(stat -c %s build/windows/KelpixStub.exe)
size64=$(stat -c %s build/windows64/KelpixStub.exe)
rm -f "$out/stub-pkg.exe" "$out/small.exe" "$out/tiny.exe" "$out/tiny-nsis.exe"

{
  echo "KelpixStub package benchmarks, $(date -u +%Y-%m-%d), $(nproc) cores"
  echo "corpus: $(ratio "$bytes" 1048576) MB in $(find "$corpus" -type f | wc -l) files"
  echo
  echo "extraction (warm, best of 5, alternating):"
  echo "  reference (zlib + 1 MiB buffer): $(mbs "$bytes" "$t_ref") MB/s"
  echo "  kelpix-pack extract:             $(mbs "$bytes" "$t_kx") MB/s   ratio $(ratio "$t_ref" "$t_kx") (target >= 0.9)   identical tree: $same"
  echo "peak memory extracting one 1 GiB file in 256 MiB blocks: $((rss / 1024)) MiB (target < 16)   identical: $hsame"
  echo "builder (input MB/s, best of 2):"
  echo "  tar | pigz -6 -p 2:        $(mbs "$bytes" "$t_pigz") MB/s"
  echo "  kelpix-pack, 1 thread:     $(mbs "$bytes" "$t_b1") MB/s   ratio $(ratio "$t_pigz" "$t_b1")"
  echo "  kelpix-pack, $(nproc) threads:    $(mbs "$bytes" "$t_bn") MB/s   ratio $(ratio "$t_pigz" "$t_bn") (target >= 1.8)"
  echo "  package size / zlib level 6 of the same blocks: $(ratio "$pkg_size" "$z6") (target <= 1.01)"
  echo "the stub under Wine ($wpreset build; extraction from its UnCompressTime line, best of 3, alternating):"
  echo "  kelpix-pack extract natively:  $(val native_extract_ms) ms"
  echo "  stub, window shown:            $(val stub_shown_ms) ms   ratio $(ratio "$(val stub_shown_ms)" "$(val native_extract_ms)") (target <= 1.5)"
  echo "  stub, /hide:                   $(val stub_hidden_ms) ms   ratio $(ratio "$(val stub_hidden_ms)" "$(val native_extract_ms)")"
  echo "  time to engine, small setup:   $(val small_shown_ms) ms shown, $(val small_hidden_ms) ms hidden"
  echo "    of which Wine's own start:   $(val wine_start_ms) ms (a bare program started the same way)"
  echo "  tiny setup, start to end:      $(val tiny_shown_ms) ms window allowed, $(val tiny_hidden_ms) ms /hide"
  echo "    tiny NSIS installer:         $(val nsis_ms) ms"
  echo "    ratio, window allowed:       $(ratio "$(val tiny_shown_ms)" "$(val nsis_ms)") (target <= 3)"
  echo "    ratio, /hide:                $(ratio "$(val tiny_hidden_ms)" "$(val nsis_ms)") (target <= 3)"
  echo "stub size: 32-bit $size32 bytes (target <= 102400), 64-bit $size64 bytes (target <= 122880)"
} | tee "$out/results.txt"
