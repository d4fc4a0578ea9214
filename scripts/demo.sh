#!/usr/bin/env bash
# Sets up the machine, builds the programs, makes a sample setup with
# kelpix-pack and runs it under Wine with the debug viewer, which prints every
# diagnostic line the stub sends.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target kelpix-pack
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" --target KelpixStub kdebugview testengine
exec tests/wine/winerun --prefix "$PWD/build/windows/wineprefix" --shell scripts/demo-session.sh "$PWD/build/windows" "$@"
