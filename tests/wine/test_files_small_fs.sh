#!/usr/bin/env bash
# Free space of a small file system: an 8 MiB tmpfs mounted on a folder that
# the prefix maps as drive letter K:, measured before and after a 3 MiB write
# (FilesDisk.FreeSpaceOfASmallFileSystem). Skipped when mounting is not allowed.
# Runs inside winerun --shell; $1 is the Windows build tree.
set -u
build=$1
source "$(dirname "$0")/lib.sh"
wine_find_tools
mnt=$(mktemp -d)
link="$WINEPREFIX/dosdevices/k:"
cleanup() {
  rm -f "$link"
  mountpoint -q "$mnt" && umount "$mnt"
  rmdir "$mnt"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! mount -t tmpfs -o size=8m kelpix-small "$mnt" 2>/dev/null; then
  echo "SKIP: cannot mount a small file system here (needs root or CAP_SYS_ADMIN); free space of a small drive not checked"
  exit 77
fi
[ -e "$link" ] && fail "drive K: is already mapped in this prefix"
ln -s "$mnt" "$link"
mkdir -p "$mnt/some/folder"
out=$(KELPIX_SMALL_DRIVE=K "$WINE" "$build/win_unit_tests.exe" --gtest_filter=FilesDisk.FreeSpaceOfASmallFileSystem 2>&1)
rc=$?
echo "$out"
[ $rc -eq 0 ] || fail "win_unit_tests exit code $rc"
grep -q '\[  PASSED  \] 1 test' <<<"$out" || fail "the case did not run and pass"
echo "PASS"
