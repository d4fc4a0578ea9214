#!/usr/bin/env bash
# Solid packages (kelpix-pack build --compression best) against the NSIS
# installer most setups are made with (SetCompressor /SOLID lzma), on real
# Windows programs and libraries: Wine's own Windows builds, the first files
# by name up to CORPUS_MB. Everything in one run:
#   1. the setup's size / the NSIS installer's (the zlib package and xz -9 of
#      a tar of the same files for context);
#   2. the builder's time (all cores) / makensis's;
#   3. the unpack time under Wine: the stub's whole run with /hide (extraction,
#      an engine that ends at once, removal of its folder) minus a tiny solid
#      setup's whole run / the NSIS installer's silent install of the same
#      files minus a tiny NSIS installer's; alternating, best of 3 after a
#      warm-up round;
#   4. the peak memory of unpacking (the stub's extraction code, natively:
#      kelpix-pack extract) of the solid and of the zlib package;
#   5. native extraction: kelpix-pack extract / xz -dc | tar -x of the same
#      files as an .lzma file (liblzma, the reference LZMA decoder), best of 3.
# usage: bench/solid.sh [CORPUS_MB=128]     results in bench/out/solid.txt
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-128}
out=bench/out
mkdir -p "$out"

source tests/wine/lib.sh
wine_find_tools
if wine_host_runs_32bit; then wpreset=windows; ntarget=x86-unicode; else wpreset=windows64; ntarget=amd64-unicode; fi
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target kelpix-pack bench_maxrss >/dev/null
cmake --preset "$wpreset" >/dev/null
cmake --build --preset "$wpreset" -j"$(nproc)" --target KelpixStub testengine >/dev/null
pack=$PWD/build/native/kelpix-pack
wbuild=$PWD/build/$wpreset

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
mbs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / 1048576 / b }'; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
timed() {  # timed CMD... -> seconds
  local t0; t0=$(now)
  "$@" >/dev/null
  secs "$t0" "$(now)"
}

# --- the corpus: real Windows programs and libraries ------------------------------
pe_dir=""
for d in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows; do
  [ "$(ls "$d" 2>/dev/null | wc -l)" -ge 100 ] && { pe_dir=$d; break; }
done
[ -n "$pe_dir" ] || { echo "no folder of Wine's Windows programs found" >&2; exit 1; }
corpus=$out/pe-corpus-$mb
if [ ! -d "$corpus" ]; then
  mkdir -p "$corpus.tmp"
  total=0
  for f in $(ls "$pe_dir" | sort); do
    size=$(stat -c %s "$pe_dir/$f")
    [ "$size" -le $((32 << 20)) ] || continue
    [ $((total + size)) -le $((mb << 20)) ] || continue
    cp "$pe_dir/$f" "$corpus.tmp/"
    total=$((total + size))
  done
  cp "$wbuild/testengine.exe" "$corpus.tmp/Engine.exe"
  mv "$corpus.tmp" "$corpus"
fi
bytes=$(du -sb --apparent-size "$corpus" | cut -f1)
files=$(find "$corpus" -type f | wc -l)
tiny=$out/solid-tiny
rm -rf "$tiny" && mkdir -p "$tiny" && cp "$wbuild/testengine.exe" "$tiny/Engine.exe"
printf 'a tiny setup\r\n' >"$tiny/readme.txt"

# --- sizes and builder times (the builders alternate; each once) --------------------
cat "$corpus"/* >/dev/null
t_kp=$(timed "$pack" build --stub "$wbuild/KelpixStub.exe" --files "$corpus" --engine Engine.exe \
  --engine-args /exit=0 --compression best -q -o "$out/solid.exe")
t_nsis=$(timed makensis -V1 -DTARGET=$ntarget -DOUT="$PWD/$out/nsis-solid.exe" -DFILES="$PWD/$corpus" \
  bench/nsis_solid.nsi)
"$pack" build --stub "$wbuild/KelpixStub.exe" --files "$corpus" --engine Engine.exe --engine-args /exit=0 -q \
  -o "$out/zlib.exe"
"$pack" build --stub "$wbuild/KelpixStub.exe" --files "$tiny" --engine Engine.exe --engine-args /exit=0 \
  --compression best -q -o "$out/solid-tiny.exe"
makensis -V1 -DTARGET=$ntarget -DOUT="$PWD/$out/nsis-tiny.exe" -DFILES="$PWD/$tiny" bench/nsis_solid.nsi >/dev/null
s_kp=$(stat -c %s "$out/solid.exe")
s_nsis=$(stat -c %s "$out/nsis-solid.exe")
s_zlib=$(stat -c %s "$out/zlib.exe")
s_stub=$(stat -c %s "$wbuild/KelpixStub.exe")
tar -cf - -C "$corpus" . | xz -9 -T1 >"$out/corpus.tar.xz"
s_xz=$(stat -c %s "$out/corpus.tar.xz")
rm -f "$out/corpus.tar.xz"
dict=$("$pack" list "$out/solid.exe" | sed -n 's/.*dictionary \([0-9]*\) KiB.*/\1/p')

# --- peak memory and native extraction --------------------------------------------
rss_solid=$(build/native/bench/bench_maxrss "$pack" extract "$out/solid.exe" "$out/mx" 2>&1 >/dev/null |
  awk '/maxrss_kib/ {print $2}')
diff -r "$corpus" "$out/mx" >/dev/null && same=yes || same=NO
rm -rf "$out/mx"
rss_zlib=$(build/native/bench/bench_maxrss "$pack" extract "$out/zlib.exe" "$out/mx" 2>&1 >/dev/null |
  awk '/maxrss_kib/ {print $2}')
rm -rf "$out/mx"
tar -cf - -C "$corpus" . | xz --format=lzma --lzma1=preset=6,dict=64MiB -T1 >"$out/corpus.tar.lzma"
t_ref=""; t_kx=""
for i in 0 1 2 3; do
  rm -rf "$out/rx" "$out/kx" && mkdir -p "$out/rx"
  a=$(timed bash -c "xz -dc '$out/corpus.tar.lzma' | tar -xf - -C '$out/rx'")
  b=$(timed "$pack" extract "$out/solid.exe" "$out/kx")
  [ "$i" -eq 0 ] && continue
  if [ -z "$t_ref" ] || less "$a" "$t_ref"; then t_ref=$a; fi
  if [ -z "$t_kx" ] || less "$b" "$t_kx"; then t_kx=$b; fi
done
rm -rf "$out/rx" "$out/kx" "$out/corpus.tar.lzma"

# --- under Wine ------------------------------------------------------------------------
tests/wine/winerun --prefix "$wbuild/wineprefix" --timeout 1800 --shell bench/solid-session.sh \
  "$wbuild" "$PWD/$out/solid.exe" "$PWD/$out/solid-tiny.exe" "$PWD/$out/nsis-solid.exe" "$PWD/$out/nsis-tiny.exe" \
  "$PWD/$out/solid-wine.txt"
val() { awk -v k="$1" '$1 == k { print $2 }' "$out/solid-wine.txt"; }
kp_net=$(( $(val stub_ms) - $(val stub_tiny_ms) ))
nsis_net=$(( $(val nsis_ms) - $(val nsis_tiny_ms) ))
rm -rf "$tiny" "$out/solid-tiny.exe" "$out/nsis-tiny.exe"

{
  echo "Solid packages against NSIS /SOLID lzma, $(date -u +%Y-%m-%d), $(nproc) cores, $wpreset stub"
  echo "corpus: $(ratio "$bytes" 1048576) MB in $files files (Wine's Windows programs and libraries, $pe_dir)"
  echo "size (the whole setup file):"
  echo "  NSIS, SetCompressor /SOLID lzma:  $s_nsis bytes"
  echo "  kelpix-pack --compression best:   $s_kp bytes   ratio $(ratio "$s_kp" "$s_nsis") (goal <= 1.0)  (stub $s_stub bytes of it; dictionary $dict KiB)"
  echo "  kelpix-pack --compression zlib:   $s_zlib bytes   ratio $(ratio "$s_zlib" "$s_nsis")"
  echo "  xz -9 of a tar (no program):      $s_xz bytes   ratio $(ratio "$s_xz" "$s_nsis")"
  echo "builder time:"
  echo "  makensis:                         $t_nsis s"
  echo "  kelpix-pack, $(nproc) threads:          $t_kp s   ratio $(ratio "$t_kp" "$t_nsis") (goal <= 1.0)"
  echo "unpack under Wine (whole run minus a tiny setup's; best of 3, alternating):"
  echo "  NSIS installer, /S:               $nsis_net ms ($(val nsis_ms) - $(val nsis_tiny_ms))"
  echo "  KelpixStub, /hide:                $kp_net ms ($(val stub_ms) - $(val stub_tiny_ms))   ratio $(ratio "$kp_net" "$nsis_net") (goal <= 1.0)"
  echo "peak memory unpacking (kelpix-pack extract, the stub's extraction code):"
  echo "  solid package: $((rss_solid / 1024)) MiB (dictionary $((dict / 1024)) MiB); zlib package: $((rss_zlib / 1024)) MiB   identical tree: $same"
  echo "native extraction (best of 3, alternating):"
  echo "  xz -dc | tar -x (liblzma):        $(mbs "$bytes" "$t_ref") MB/s"
  echo "  kelpix-pack extract:              $(mbs "$bytes" "$t_kx") MB/s   ratio $(ratio "$t_ref" "$t_kx")"
} | tee "$out/solid.txt"
