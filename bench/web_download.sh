#!/usr/bin/env bash
# Download benchmark of the web setup: a file served by nginx on loopback,
# downloaded by the 64-bit web stub under Wine, against a bare WinINet loop
# (bench_wininet: 64 KiB reads written to a file, nothing else) under the same
# Wine in the same run. Both report the time from opening the session to the
# closed file; runs alternate, the best of each counts.
# usage: bench/web_download.sh [MB=200] [RUNS=3]     results in bench/out/web_download.txt
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${KELPIX_BENCH_INNER:-}" ]; then
  cd "$root"
  cmake --preset native >/dev/null
  cmake --build --preset native -j2 --target kelpix-pack >/dev/null
  cmake --preset windows64 >/dev/null
  cmake --build --preset windows64 -j2 --target KelpixStub bench_wininet kdebugview testengine >/dev/null
  mkdir -p bench/out
  KELPIX_BENCH_INNER=1 exec tests/wine/winerun --prefix build/windows64/wineprefix --timeout 1800 \
    --shell "$0" "$root/build/windows64" "${1:-200}" "${2:-3}"
fi
set +e
build=$1 mb=$2 runs=$3
source "$root/tests/wine/setup_lib.sh"
source "$root/tests/wine/web_lib.sh"
web_workdir
mkdir -p "$work/www" "$work/files" "$work/web"
head -c $((mb * 1048576)) /dev/urandom >"$work/files/data.bin"
# a full setup whose token the web stub does not accept: the run ends right
# after the download, nothing is unpacked
make_full_setup "$work/www/Full.exe" "$work/files" "/exit=0" othertoken --store
size=$(stat -c %s "$work/www/Full.exe")
start_nginx "$work/www"
url=http://127.0.0.1:$NGINX_PORT
make_web_setup "$work/web/Web.exe" "$url" "$work/www/Full.exe" --web-token benchtoken
start_viewer "$work/debug.txt"

best_ref="" best_stub=""
less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
for i in $(seq "$runs"); do
  line=$("$WINE" "$build/bench_wininet.exe" "$url/Full.exe" "$(winpath "$work/ref.bin")" | tr -d '\r')
  [ "$(stat -c %s "$work/ref.bin")" -eq "$size" ] || fail "reference download incomplete: $line"
  ms=${line##*ms=}
  rm -f "$work/ref.bin"
  if [ -z "$best_ref" ] || less "$ms" "$best_ref"; then best_ref=$ms; fi
  : >"$work/debug.txt"
  "$WINE" "$work/web/Web.exe" /hide
  sleep 0.3
  ms=$(tr -d '\r' <"$work/debug.txt" | sed -n "s/.*DownloadFile: $size bytes in \([0-9]*\) ms/\1/p" | tail -1)
  [ -n "$ms" ] || fail "the web stub did not download the file: $(tr -d '\r' <"$work/debug.txt" | tail -5)"
  if [ -z "$best_stub" ] || less "$ms" "$best_stub"; then best_stub=$ms; fi
  echo "run $i: reference ${line##*ms=} ms, web stub $ms ms"
done
kill "$VIEWER_PID" 2>/dev/null
{
  echo "web setup download, $size bytes from nginx on 127.0.0.1, 64-bit build under $(wine64 --version 2>/dev/null || echo wine64), best of $runs"
  awk -v b="$size" -v r="$best_ref" -v s="$best_stub" 'BEGIN {
    printf "  reference (bare WinINet loop, 64 KiB reads): %8.1f ms  %7.1f MB/s\n", r, b / 1048576 / (r / 1000)
    printf "  web stub (DownloadFile):    %8.1f ms  %7.1f MB/s\n", s, b / 1048576 / (s / 1000)
    printf "  throughput ratio web stub / reference: %.3f (target at least 0.8)\n", r / s }'
} | tee "$root/bench/out/web_download.txt"
