#!/usr/bin/env bash
# Takes again the pictures of what a user sees (README, "What a user sees")
# and puts them into docs/screens/: builds the 64-bit Windows configuration,
# runs the Wine scenarios that take them (each keeps its check; the picture is
# a by-product in build/windows64/artifacts/) and copies each picture that
# came, after checking that it is a PNG with content (not a black or empty
# frame) and under 100 KB. Exits non-zero when a scenario failed or a picture
# is missing or unusable; the pictures that are fine are copied all the same.
#
# usage: scripts/refresh_screenshots.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# scenario  picture in the artifacts  name in docs/screens
shots=(
  "test_setup_engine      stub-window.png          stub-window.png"
  "test_setup_space       question-box.png         question-box.png"
  "test_setup_refusals    error-box.png            error-box.png"
  "test_web_faults        web-download.png         web-download.png"
  "test_agent_inform      agent_inform_page.png    inform-page.png"
  "test_agent_refusals    agent_close_request.png  agent-close-request.png"
)

[ -f build/windows64/CMakeCache.txt ] || cmake --preset windows64 || exit 1
nice -n 10 cmake --build --preset windows64 -j2 || exit 1

art=build/windows64/artifacts
names=()
for s in "${shots[@]}"; do
  read -r test from _ <<<"$s"
  names+=("$test")
  rm -f "$art/$from"
done
# folders a scenario stopped half-way may have left in the prefix's temp folder
rm -rf build/windows64/wineprefix/drive_c/users/*/Temp/{KWS_,KAU_,SETUP_}* 2>/dev/null

pattern="^wine\\.($(IFS='|'; echo "${names[*]}"))\$"
status=0
ctest --preset windows64 -R "$pattern" --output-on-failure || status=1

# a PNG with content: its pixel data, once inflated, is more than a few byte values
has_content() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("not a PNG")
at, idat = 8, b""
while at + 8 <= len(data):
    n, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + n]
    at += 12 + n
pixels = zlib.decompress(idat)
values = len(set(pixels))
if values <= 8:
    sys.exit("only %d byte values: a blank frame" % values)
PY
}

mkdir -p docs/screens
for s in "${shots[@]}"; do
  read -r test from to <<<"$s"
  src=$art/$from
  if [ ! -s "$src" ]; then
    echo "refresh_screenshots: $test took no picture ($src)" >&2; status=1; continue
  fi
  if ! why=$(has_content "$src" 2>&1); then
    echo "refresh_screenshots: $src: $why" >&2; status=1; continue
  fi
  size=$(stat -c %s "$src")
  if [ "$size" -ge 102400 ]; then
    echo "refresh_screenshots: $src is $size bytes (100 KB at most)" >&2; status=1; continue
  fi
  cp "$src" "docs/screens/$to"
  echo "docs/screens/$to  ($size bytes, from $test)"
done
exit $status
