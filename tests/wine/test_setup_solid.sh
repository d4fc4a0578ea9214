#!/usr/bin/env bash
# Setups built with --compression best (solid LZMA streams): a spanned setup
# whose streams run on across its volumes unpacks every file as it was packed
# and runs the engine; a web setup downloads such a full setup over HTTP and
# runs it; damage inside a solid block, seen by the block's CRC or only by the
# stream itself, ends the run with 1620 and no engine.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
source "$(dirname "$0")/web_lib.sh"
web_workdir
rec=$work/rec.txt

# real programs and libraries (Wine's own Windows builds), a file that does not
# compress (stored beside the streams), an empty file
pe_dir=""
for d in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows; do
  [ "$(ls "$d"/*.dll 2>/dev/null | wc -l)" -ge 30 ] && { pe_dir=$d; break; }
done
[ -n "$pe_dir" ] || fail "no folder of Wine's Windows libraries to pack"
mkdir -p "$work/files/lib" "$work/files/data" "$work/libs/lib"
total=0
for f in $(ls "$pe_dir"/*.dll | sort); do
  size=$(stat -c %s "$f")
  [ "$size" -ge 50000 ] && [ "$size" -le 800000 ] || continue
  cp "$f" "$work/libs/lib/"
  total=$((total + size))
  [ "$total" -ge 5000000 ] && break
done
cp -r "$work/libs/lib" "$work/files/"
head -c 300000 /dev/urandom >"$work/files/data/packed.cab"
: >"$work/files/data/empty.txt"

# --- spanned over volumes: the Y_ copy unpacks the streams across them --------------
start_viewer "$work/debug.txt"
mkdir -p "$work/disk"
make_setup "$work/disk/Setup.exe" "$work/files" "/record=$(winpath "$rec") /copy-to=$(winpath "$work/got") /remove-atom" \
  --compression best --volume-size 700000 --block-size 100000 --first-volume-001 --spanned
ls -l "$work/disk"
[ -f "$work/disk/Setup.exe.003" ] || fail "expected at least three volumes"
pack list "$(pack_path "$work/disk/Setup.exe.001")" >"$work/list.txt" || fail "list of the solid set"
grep -q "compression: solid LZMA streams" "$work/list.txt" || fail "the set is not solid"
# a stream longer than a volume: it runs on into the next ones
packed=$(sed -n 's/^  stream 1: vol 1, [0-9]* -> \([0-9]*\) bytes.*/\1/p' "$work/list.txt")
[ "${packed:-0}" -gt 700000 ] || fail "no stream runs across volumes: $(grep stream "$work/list.txt")"
"$WINE" "$work/disk/Setup.exe" /fromuser
rc=$?
[ $rc -eq 0 ] || fail "first level exit code $rc"
wait_for 120 test -f "$rec" || fail "the engine did not run"
diff -r -x Y_Setup.exe "$work/files" "$work/got" || fail "the files the spanned solid setup unpacked differ from the packed ones"
y_removed() { grep -q 'Removed at the next restart: .*Y_Setup.exe' "$work/debug.txt"; }
wait_for 60 y_removed || fail "the Y_ copy did not end"
echo "spanned solid setup: $(ls "$work/disk" | wc -l) files on the disk, the tree came back whole"

# --- a web setup whose full setup is solid -------------------------------------------
rm -rf "$rec" "$work/got"
mkdir -p "$work/www" "$work/web"
make_full_setup "$work/www/Full.exe" "$work/files" "/record=$(winpath "$rec") /copy-to=$(winpath "$work/got") /exit=7" \
  solidtoken --compression best
start_nginx "$work/www"
make_web_setup "$work/web/WebSetup.exe" "http://127.0.0.1:$NGINX_PORT" "$work/www/Full.exe"
run_expect web-solid 7 "$work/web/WebSetup.exe" /hide
diff -r "$work/files" "$work/got" || fail "the files of the downloaded solid setup differ from the packed ones"
echo "web setup: the solid full setup ran"

# --- damage inside a solid block -------------------------------------------------------
# spoil SETUP FIXCRC: changes a byte in the middle of the first solid block
# (block 3, behind the two header blocks); with FIXCRC=1 the block's CRC is made
# to match, so only the stream's own checks can tell
spoil() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
path, fix = sys.argv[1], sys.argv[2] == "1"
b = bytearray(open(path, "rb").read())
t = len(b) - 74
at = struct.unpack_from("<I", b, t + 4)[0]
for _ in range(2):
    n = struct.unpack_from("<i", b, at)[0]
    at += 8 + abs(n)
n = struct.unpack_from("<i", b, at)[0]
assert n > 1000, "no solid block where expected"
b[at + 4 + n // 2] ^= 0x5A
if fix:
    struct.pack_into("<I", b, at + 4 + n, zlib.crc32(bytes(b[at + 4:at + 4 + n])))
open(path, "wb").write(b)
PY
}
before=$(setup_folders)
for fix in 0 1; do
  rm -f "$rec"
  make_setup "$work/Damaged$fix.exe" "$work/libs" "/record=$(winpath "$rec")" --compression best
  spoil "$work/Damaged$fix.exe" "$fix" || fail "could not spoil the package"
  mark=$(debug_mark "$work/debug.txt")
  run_expect "damaged (CRC made to match: $fix)" 1620 "$work/Damaged$fix.exe" /hide
  [ -f "$rec" ] && fail "an engine ran on a damaged solid package"
  wait_for 10 bash -c "tail -n +$((mark + 1)) '$work/debug.txt' | tr -d '\r' | grep -q 'No box shown (unattended): .*Bad CRC!'" \
    || fail "no debug line for the damage (fix $fix)"
  [ "$fix" = 0 ] || tail -n +$((mark + 1)) "$work/debug.txt" | tr -d '\r' | grep -q 'solid stream' \
    || fail "the damage was not told by the stream: $(tail -n +$((mark + 1)) "$work/debug.txt" | tr -d '\r' | grep -i block)"
  echo "damaged solid block (CRC made to match: $fix): 1620, no engine"
done
wait_for 20 no_new_setup_folder "$before" || fail "temporary folders left behind: $(setup_folders)"
echo PASS
