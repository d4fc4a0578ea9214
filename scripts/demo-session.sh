#!/usr/bin/env bash
# Inside a Wine session: builds a sample setup (a few files and the sample
# engine) with kelpix-pack, runs it with the debug viewer printing what the
# stub reports, and shows what happened.
set -u
build=$1; shift
source "$(dirname "$0")/../tests/wine/setup_lib.sh"
work=$(mktemp -d /tmp/kelpix-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
rec=$work/engine-record.txt

mkdir -p "$work/files/docs"
printf 'Welcome to the Kelpix sample setup.\r\n' >"$work/files/readme.txt"
printf '[Settings]\r\nLanguage=English\r\n' >"$work/files/setup.ini"
head -c 200000 /dev/urandom >"$work/files/docs/data.bin"
make_setup "$work/SampleSetup.exe" "$work/files" "/record=$(winpath "$rec") /list-folder /remove-atom /exit=42"
echo "--- sample setup built: $(stat -c %s "$work/SampleSetup.exe") bytes"
pack list "$(pack_path "$work/SampleSetup.exe")" | sed -n '/^files:/,$p'

ready=$(mktemp -u)
"$WINE" "$build/kdebugview.exe" --ready "$(winpath "$ready")" &
viewer=$!
for _ in $(seq 100); do [ -f "$ready" ] && break; sleep 0.2; done
rm -f "$ready"
echo "--- running SampleSetup.exe $* (debug lines as the viewer received them)"
"$WINE" "$work/SampleSetup.exe" "$@"
rc=$?
sleep 0.5
kill "$viewer" 2>/dev/null
echo "--- the engine saw:"
tr -d '\r' <"$rec" | sed 's/^/    /'
echo "--- SampleSetup.exe exited with code $rc (the engine's exit code)"
if [ -z "$(setup_folders)" ]; then
  echo "--- the temporary SETUP_ folder is gone"
else
  echo "--- temporary folder left behind: $(setup_folders)"
  exit 1
fi
[ $rc -eq 42 ]
