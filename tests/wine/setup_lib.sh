# Helpers for the end-to-end setup scenarios (sourced inside winerun --shell).
# $build is the Windows build tree.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
wine_find_tools

fail() { echo "FAIL: $*" >&2; exit 1; }

# The prefix's user folder is named after the user.
export USER=${USER:-root}

# e2e_workdir: a work folder for the scenario in $work, removed when it ends.
e2e_workdir() {
  work=$(mktemp -d /tmp/kelpix-e2e.XXXXXX)
  trap 'rm -rf "$work"' EXIT
}

# wait_for SECONDS COMMAND...: true as soon as the command succeeds.
wait_for() {
  local limit=$1; shift
  for _ in $(seq $((limit * 5))); do "$@" && return 0; sleep 0.2; done
  return 1
}

# Pictures of what users see are kept as test artifacts.
artifacts=$build/artifacts
mkdir -p "$artifacts"

# kelpix-pack: the native build when it is there, else the Windows one under Wine
# (which then needs Windows paths: pass paths through pack_path).
if [ -x "$build/../native/kelpix-pack" ]; then
  pack() { "$build/../native/kelpix-pack" "$@"; }
  pack_path() { echo "$1"; }
else
  pack() { "$WINE" "$build/kelpix-pack.exe" "$@"; }
  pack_path() { winpath "$1"; }
fi

# make_setup OUT FILES_DIR ENGINE_ARGS [more kelpix-pack build options]
# FILES_DIR gets the test engine as Engine.exe.
make_setup() {
  local out=$1 files=$2 args=$3
  shift 3
  mkdir -p "$files"
  cp "$build/testengine.exe" "$files/Engine.exe"
  pack build --stub "$(pack_path "$build/KelpixStub.exe")" --files "$(pack_path "$files")" --engine Engine.exe \
    --engine-args "$args" -q -o "$(pack_path "$out")" "$@" || fail "kelpix-pack build $out"
}

# start_viewer OUTFILE: the debug viewer, recording into OUTFILE
start_viewer() {
  local ready; ready=$(mktemp -u)
  "$WINE" "$build/kdebugview.exe" --out "$(winpath "$1")" --ready "$(winpath "$ready")" &
  VIEWER_PID=$!
  for _ in $(seq 100); do [ -f "$ready" ] && { rm -f "$ready"; return 0; }; sleep 0.2; done
  fail "debug viewer did not start"
}

# exit_code PROGRAM [ARGS...]: runs a Windows program (Windows or unix path)
# and prints its whole exit code, which a Unix exit status would cut to 8 bits.
exit_code() {
  local prog=$1; shift
  [ -e "$prog" ] && prog=$(winpath "$prog")
  "$WINE" "$build/kwinctl.exe" run "$prog" "$@" | tr -d '\r' | sed -n 's/^exit=//p'
}

# The user's temporary folder inside the prefix (unix path).
prefix_temp() { echo "$WINEPREFIX/drive_c/users/$USER/Temp"; }

# setup_folders: the SETUP_ folders present in the temporary folder
setup_folders() { ls -d "$(prefix_temp)"/SETUP_* 2>/dev/null; }
