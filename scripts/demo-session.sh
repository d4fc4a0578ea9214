#!/usr/bin/env bash
# Inside a Wine session: the viewer prints to standard output while the stub runs.
set -u
build=$1; shift
source "$(dirname "$0")/../tests/wine/lib.sh"
wine_find_tools
ready=$(mktemp -u)
"$WINE" "$build/kdebugview.exe" --ready "$(winpath "$ready")" &
viewer=$!
for _ in $(seq 100); do [ -f "$ready" ] && break; sleep 0.2; done
rm -f "$ready"
echo "--- KelpixStub.exe $* (debug lines as the viewer received them) ---"
"$WINE" "$build/KelpixStub.exe" "$@"
rc=$?
sleep 0.5
kill "$viewer" 2>/dev/null
echo "--- KelpixStub.exe exited with code $rc ---"
exit $rc
