# Helpers for the end-to-end setup scenarios (sourced inside winerun --shell).
# $build is the Windows build tree.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
wine_find_tools

fail() { echo "FAIL: $*" >&2; exit 1; }

# The prefix's user folder is named after the user.
export USER=${USER:-root}

# e2e_stop_jobs: stops the programs the scenario left running in the
# background, by their ids (each scenario's end calls it; winerun kills
# whatever is still left after the session).
e2e_stop_jobs() {
  local pids; pids=$(jobs -p)
  [ -n "$pids" ] && kill $pids 2>/dev/null
  return 0
}

# start_user_shell READY: the user's unelevated shell window (kwinctl shell,
# started with as_user), whose token an elevated program borrows to start a
# program as the user, as it borrows the explorer's on Windows (Wine has no
# shell window of its own). Wine starts every program with the elevated
# token; Wine's CreateProcessWithTokenW ignores the token it is given, so what
# is started that way runs elevated still. The window stays until the
# scenario's jobs are stopped.
start_user_shell() {
  as_user "$build/kwinctl.exe" shell --ready "$(winpath "$1")" --for 600000 &
  wait_for 20 grep -q '^shell=[0-9]' "$1" || fail "no shell window ($(cat "$1" 2>/dev/null))"
}

# e2e_workdir: a work folder for the scenario in $work, removed when it ends.
e2e_workdir() {
  work=$(mktemp -d /tmp/kelpix-e2e.XXXXXX)
  trap 'e2e_stop_jobs; rm -rf "$work"' EXIT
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
  kwinctl_run 0 "$build" "$prog" "$@" | sed -n 's/^exit=//p'
}

# The user's temporary folder inside the prefix (unix path).
prefix_temp() { echo "$WINEPREFIX/drive_c/users/$USER/Temp"; }

# setup_folders: the SETUP_ folders present in the temporary folder
setup_folders() { ls -d "$(prefix_temp)"/SETUP_* 2>/dev/null; }
# no_new_setup_folder BEFORE: no SETUP_ folder is left that was not there
# before (a folder of another scenario sharing the prefix may have gone since)
no_new_setup_folder() { [ -z "$(comm -13 <(printf '%s\n' "$1" | sort) <(setup_folders | sort))" ]; }
# removed_at_restart TEXT: the system is asked to remove a path holding TEXT
# (case aside) at the next restart: what an elevated copy of the stub does with
# itself instead of running a batch (Wine runs every program elevated)
removed_at_restart() { [ "$(removed_at_restart_count "$1")" -ge 1 ]; }
# removed_at_restart_count TEXT: how often TEXT appears among those paths
removed_at_restart_count() {
  "$WINE" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
    2>/dev/null | tr -d '\r' | grep -oiF -- "$1" | wc -l
}

# --- real engines, built at test time from Debian's nsis and wixl ---------------------

# engine_tools_present: makensis and wixl are installed (scripts/setup.sh)
engine_tools_present() {
  command -v makensis >/dev/null && command -v wixl >/dev/null \
    || fail "makensis and wixl are needed (Debian packages nsis and wixl: scripts/setup.sh)"
}

# The engines match the stub they go with: 64-bit engines behind the 64-bit stub.
stub_is_64bit() { [ "$(pe_kind "$build/KelpixStub.exe")" = "pe32+" ]; }
# reg_view: the registry view the stub reads HKLM\Software in (/reg:32 for the
# 32-bit stub, which sees the Wow6432Node branch on 64-bit Windows), for
# Wine's reg when a scenario writes a value there for the stub.
reg_view() { if stub_is_64bit; then echo /reg:64; else echo /reg:32; fi; }
nsis_target() { if stub_is_64bit; then echo amd64-unicode; else echo x86-unicode; fi; }

# build_nsis OUT SCRIPT [-DNAME=VALUE...]: makensis for this build's target
build_nsis() {
  local out=$1 script=$2; shift 2
  makensis -V1 -DTARGET="$(nsis_target)" -DOUT="$out" "$@" "$(dirname "${BASH_SOURCE[0]}")/engines/$script" \
    >/dev/null || fail "makensis $script"
}

# build_msi OUT DIR CONDITION REBOOT: a package from engines/product.wxs.in that
# installs readme.txt into Program Files\DIR
build_msi() {
  local out=$1 dir=$2 condition=$3 reboot=$4 tmp pfdir=ProgramFilesFolder win64="" arch=x86
  if stub_is_64bit; then pfdir=ProgramFiles64Folder; win64='Win64="yes"'; arch=x64; fi
  tmp=$(mktemp -d)
  echo "installed by $dir" >"$tmp/readme.txt"
  sed -e "s/@DIR@/$dir/g" -e "s/@CONDITION@/$condition/" -e "s/@REBOOT@/$reboot/" -e "s/@PFDIR@/$pfdir/" \
      -e "s/@WIN64@/$win64/" -e "s/@UPGRADE@/$(cat /proc/sys/kernel/random/uuid)/" \
      -e "s/@COMPONENT@/$(cat /proc/sys/kernel/random/uuid)/" \
      "$(dirname "${BASH_SOURCE[0]}")/engines/product.wxs.in" >"$tmp/product.wxs"
  (cd "$tmp" && wixl -a "$arch" -o "$out" product.wxs 2>/dev/null) || fail "wixl $dir"
  rm -rf "$tmp"
}

# make_engine_setup OUT FILES_DIR ENGINE ENGINE_ARGS: a setup whose engine is
# the file ENGINE of FILES_DIR
make_engine_setup() {
  local out=$1 files=$2 engine=$3 args=$4
  pack build --stub "$(pack_path "$build/KelpixStub.exe")" --files "$(pack_path "$files")" --engine "$engine" \
    --engine-args "$args" -q -o "$(pack_path "$out")" || fail "kelpix-pack build $out"
}

# The prefix's Program Files folder for this build's programs (unix path).
program_files() {
  if stub_is_64bit; then echo "$WINEPREFIX/drive_c/Program Files"; else echo "$WINEPREFIX/drive_c/Program Files (x86)"; fi
}

# --- time that passed for an agent ------------------------------------------------------
# A check that nothing happened first proves that the agent had the time to
# do it: its timer ticked after the moment in question. The agent writes a
# line "<pid> AutoUpdateTimerCount=N" to the debug output at every tick.

# debug_mark FILE: the number of lines the debug output FILE has now
debug_mark() { wc -l <"$1" | tr -d ' '; }

# ticks_since FILE MARK: the agent timer ticks the debug output shows after line MARK
ticks_since() { tail -n +$(($2 + 1)) "$1" | tr -d '\r' | grep -c ' AutoUpdateTimerCount='; }

# ticked FILE MARK N: at least N ticks after line MARK (for wait_for)
ticked() { [ "$(ticks_since "$1" "$2")" -ge "$3" ]; }

# small_temp_drive: mounts a 1 MiB tmpfs at $work/small (skips the scenario
# with 77 where mounting is not permitted), and sets a trap that stops $ctl
# if set, removes the D: link and the C:\TEMP blocker, unmounts and removes
# $work. Sets small and blocker; block_c_temp then makes D: the small drive
# and keeps the stub from moving to C:\TEMP.
small_temp_drive() {
  small=$work/small
  blocker=$WINEPREFIX/drive_c/TEMP
  mkdir -p "$small"
  if ! mount -t tmpfs -o size=1m tmpfs "$small" 2>/dev/null; then
    rm -rf "$work"
    echo "SKIP: cannot mount a small file system here (needs root or CAP_SYS_ADMIN)"
    exit 77
  fi
  [ -e "$blocker" ] && { umount "$small"; rm -rf "$work"; fail "C:\TEMP exists in the test prefix"; }
  [ -e "$WINEPREFIX/dosdevices/d:" ] && { umount "$small"; rm -rf "$work"; fail "the test prefix has a D: drive"; }
  trap small_temp_drive_cleanup EXIT
}
small_temp_drive_cleanup() {
  [ -n "${ctl:-}" ] && kill "$ctl" 2>/dev/null
  e2e_stop_jobs
  rm -f "$blocker" "$WINEPREFIX/dosdevices/d:"
  umount "$small" 2>/dev/null
  rm -rf "$work"
}
block_c_temp() {
  ln -sfn "$small" "$WINEPREFIX/dosdevices/d:"
  echo "not a folder" >"$blocker"
}
