#!/usr/bin/env bash
# Sets up the machine, builds the Windows programs and runs KelpixStub under
# Wine with the debug viewer, which prints every diagnostic line it receives.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" --target KelpixStub kdebugview
exec tests/wine/winerun --prefix "$PWD/build/windows/wineprefix" --shell scripts/demo-session.sh "$PWD/build/windows" "$@"
