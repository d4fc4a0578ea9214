#!/usr/bin/env bash
# Sets up the machine, builds the programs, makes a sample setup with
# kelpix-pack and runs it under Wine with the debug viewer, which prints every
# diagnostic line the stub sends. Runs the 32-bit stub (the product) where the
# host can run 32-bit programs, the 64-bit stub otherwise (or with
# KELPIX_NO_32BIT=1), and says which.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
source tests/wine/lib.sh
wine_find_tools
if wine_host_runs_32bit; then
  preset=windows; what="the 32-bit stub"
else
  preset=windows64; what="the 64-bit stub ($(wine_no32_reason))"
fi
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target kelpix-pack
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" --target KelpixStub kdebugview testengine
echo "--- demo: running $what, build/$preset"
exec tests/wine/winerun --prefix "$PWD/build/$preset/wineprefix" --shell scripts/demo-session.sh "$PWD/build/$preset" "$@"
