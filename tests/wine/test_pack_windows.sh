#!/usr/bin/env bash
# The Windows build of kelpix-pack, run with Windows paths: it builds a package
# in volumes that the stub runs, lists, verifies and extracts it byte for byte,
# reads a package the native tool built (and the other way round), names
# damage, and refuses a bad command line with exit code 2 and a hint.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
winpack() { "$WINE" "$build/kelpix-pack.exe" "$@"; }
native=$build/../native/kelpix-pack
rec=$work/rec.txt

# a tree with a subfolder, names with blanks, an empty file and data that
# does not compress
mkdir -p "$work/files/sub dir"
cp "$build/testengine.exe" "$work/files/Engine.exe"
seq 1 40000 >"$work/files/sub dir/numbers list.txt"
head -c 150000 /dev/urandom >"$work/files/noise.bin"
: >"$work/files/empty.txt"

# --- build in volumes, with the stub as it ships --------------------------------------
# (the first volume holds the stub and 40 KiB of blocks)
volume=$(( $(stat -c %s "$build/KelpixStub.exe") + 40960 ))
winpack build --stub "$(winpath "$build/KelpixStub.exe")" --files "$(winpath "$work/files")" --engine Engine.exe \
  --engine-args "/record=$(winpath "$rec") /exit=1641" --block-size 16K --volume-size "$volume" --token fixedtoken \
  -q -o "$(winpath "$work/Setup.exe")" >"$work/out.txt" 2>"$work/err.txt" || { cat "$work/out.txt" "$work/err.txt"; fail "build"; }
# (Wine's own debug channels may write to standard error when WINEDEBUG asks them to)
if [ -s "$work/out.txt" ] || grep -qvE '^[0-9a-f]{4}:(fixme|err|warn|trace):' "$work/err.txt"; then
  cat -A "$work/out.txt" "$work/err.txt"; fail "build -q wrote output"
fi
[ -f "$work/Setup.exe.002" ] || { ls "$work"; fail "no second volume"; }
# solid packages come from the Linux tool only: this one says so and writes nothing
winpack build --stub "$(winpath "$build/KelpixStub.exe")" --files "$(winpath "$work/files")" --engine Engine.exe \
  --compression best -q -o "$(winpath "$work/Solid.exe")" >"$work/out.txt" 2>"$work/err.txt" \
  && fail "the Windows tool built a solid package"
grep -q 'without liblzma' "$work/err.txt" || { cat "$work/err.txt"; fail "no reason for refusing --compression best"; }
[ ! -e "$work/Solid.exe" ] || fail "a refused build left Solid.exe"

winpack list "$(winpath "$work/Setup.exe")" | tr -d '\r' >"$work/list.txt" || fail "list"
grep -q 'engine: Engine.exe' "$work/list.txt" || { cat "$work/list.txt"; fail "list: no engine line"; }
grep -q 'update token: fixedtoken' "$work/list.txt" || { cat "$work/list.txt"; fail "list: no token"; }
winpack verify "$(winpath "$work/Setup.exe")" >/dev/null || fail "verify of a sound package"
winpack extract -q "$(winpath "$work/Setup.exe")" "$(winpath "$work/out")" || fail "extract"
diff -r "$work/files" "$work/out" || fail "the extracted tree differs from the packed one"

# the stub runs what the Windows tool built: its engine starts with the
# arguments from the package, and its exit code comes back
[ "$(exit_code "$work/Setup.exe" /hide)" = 1641 ] || fail "the setup's engine exit code did not come back"
wait_for 10 test -s "$rec" || fail "the engine did not run"

# --- the native tool and the Windows tool read each other's packages ----------------
if [ -x "$native" ]; then
  "$native" extract -q "$work/Setup.exe" "$work/native-out" || fail "native extract of the Windows package"
  diff -r "$work/files" "$work/native-out" || fail "native extract of the Windows package differs"
  "$native" build --stub "$build/KelpixStub.exe" --files "$work/files" --engine Engine.exe --block-size 64K -q \
    -o "$work/Native.exe" || fail "native build"
  winpack extract -q "$(winpath "$work/Native.exe")" "$(winpath "$work/win-out")" || fail "Windows extract of the native package"
  diff -r "$work/files" "$work/win-out" || fail "Windows extract of the native package differs"
fi

# --- damage is named, and nothing is called sound ---------------------------------
cp "$work/Setup.exe.002" "$work/good.002"
size=$(stat -c %s "$work/Setup.exe.002")
printf '\xff\x00\xff\x00' | dd of="$work/Setup.exe.002" bs=1 seek=$((size / 2)) conv=notrunc status=none
winpack verify "$(winpath "$work/Setup.exe")" >"$work/verify.txt" 2>&1
rc=$?
[ $rc -eq 1 ] || { cat "$work/verify.txt"; fail "verify of a damaged volume: exit code $rc, expected 1"; }
mv "$work/good.002" "$work/Setup.exe.002"
rm "$work/Setup.exe.002"
winpack verify "$(winpath "$work/Setup.exe")" >"$work/verify.txt" 2>&1
rc=$?
[ $rc -eq 1 ] || { cat "$work/verify.txt"; fail "verify with a volume missing: exit code $rc, expected 1"; }

# --- the command line: help, and refused arguments -----------------------------------
winpack build --help | tr -d '\r' >"$work/help.txt" || fail "build --help"
grep -q -- '--volume-size' "$work/help.txt" || { cat "$work/help.txt"; fail "build --help lacks its options"; }
winpack build --stub x --files y --engine z -o o --bogus >"$work/bad.txt" 2>&1
rc=$?
[ $rc -eq 2 ] || { cat "$work/bad.txt"; fail "unknown option: exit code $rc, expected 2"; }
grep -q -- '--bogus' "$work/bad.txt" || { cat "$work/bad.txt"; fail "the refusal does not name the option"; }
winpack list >"$work/bad.txt" 2>&1
rc=$?
[ $rc -eq 2 ] || { cat "$work/bad.txt"; fail "list without a package: exit code $rc, expected 2"; }
echo "PASS"
