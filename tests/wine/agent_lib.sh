# Helpers for the auto-update agent scenarios (they source only this file): an
# installed product (the agent program, its installed descriptor and a small
# program with a window), a published descriptor, an update package and the
# agent control program.

source "$(dirname "${BASH_SOURCE[0]}")/setup_lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/web_lib.sh"

AGENT_TOKEN=agent-token-for-tests

# agent_workdir: the scenario's work folder (web_workdir) and the user's
# shell window (start_user_shell: the auto-update program, started elevated as
# Wine starts every program, starts its X_ copy with the shell's token); when
# the scenario ends, the agent is stopped first. A scenario adds cleanups of
# its own to WEB_TRAP_EXTRA with "; ".
agent_workdir() {
  web_workdir
  WEB_TRAP_EXTRA='timeout -k 2 20 "$WINE" "$build/kagentctl.exe" stop --agent Agent.exe 0 >/dev/null 2>&1'
  start_user_shell "$work/shell.txt"
}

# install_product DIR INFO_URL [more kelpix-pack options]: DIR gets Agent.exe
# (the plain auto-update program, agent log on), Product.exe (ktestapp) and
# Product.original as a setup engine writes it (version 100, stamp 1, probe
# once per start, or as PROBE_INTERVAL says). The folder and the descriptor get
# the access of a program folder (Users may read, not write), unless
# INSTALL_OPEN is set.
# protect_installed DIR: DIR and what it holds get another owner (nobody),
# which Wine reads as a security descriptor that lets the user read and run
# them, not change them or their access: what an installer's program folder is
# to the user's unelevated programs on Windows. Wine stores no access list of
# its own for a file (it keeps the Unix owner and mode), so the owner is
# changed, by root or through sudo without a password; the scenario's end
# gives the folder back before it is removed.
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo -n "$@"; fi; }
protect_installed() {
  as_root chown -R nobody "$1" || fail "$1 could not be given to another owner (root or sudo -n is needed)"
  [ "$(id -u)" = 0 ] || WEB_TRAP_EXTRA+="; as_root chown -R $(id -u) '$1'"
}
install_product() {
  local dir=$1 url=$2
  shift 2
  mkdir -p "$dir"
  make_setup "$dir/Agent.exe" "$work/agentfiles" "" --agent Agent.exe --agent-program --agent-log \
    --info-url "$url" --info-file Product.info --token "$AGENT_TOKEN" "$@"
  cp "$build/ktestapp.exe" "$dir/Product.exe"
  cat >"$dir/Product.original" <<ORIG
[OriginalSetup]
ProbeSecondsInterval=${PROBE_INTERVAL:-0}
ReAskSecondsInterval=0
VersionOriginal=100
Stamp=1
ProgramName=Test Product
[Directories]
TargetDir=$(winpath "$dir")
[MsgBox]
FontName=Tahoma
[AutoUpdate]
s16=PROG_NAME was updated.
s21=No new version.
s22=Check for a new version of PROG_NAME?
ORIG
  # as an installer leaves a product's folder: only administrators may change it
  [ -n "${INSTALL_OPEN:-}" ] || protect_installed "$dir"
}

# make_update OUT RECORD [TOKEN [more kelpix-pack options]]: an update package
# whose engine records its command line in RECORD and reports success. It
# installs version $UPDATE_VERSION (200 unless set; "none": a package without
# a version), unless the options give one.
make_update() {
  local out=$1 record=$2 token=${3:-$AGENT_TOKEN} version=()
  shift $(($# < 3 ? $# : 3))
  case " $* " in
    *" --product-version "*) ;;
    *) [ "${UPDATE_VERSION:-200}" = none ] || version=(--product-version "${UPDATE_VERSION:-200}") ;;
  esac
  make_setup "$out" "$work/updatefiles" "/record=$(winpath "$record") /remove-atom" --agent Agent.exe \
    --info-file Product.info --token "$token" "${version[@]}" "$@"
}

# publish DIR URL VERSION STAMP [KEY=VALUE lines for NewSetup]: DIR/Product.info,
# written to a temporary name and renamed over the old one, as a publisher
# should: a reader never sees half a descriptor.
publish() {
  local dir=$1 url=$2 version=$3 stamp=$4
  shift 4
  # a key given among the extra lines replaces its default line
  given() { printf '%s\n' "$@" | grep -q "^$1="; }
  local extra=("$@")
  {
    echo "[NewSetup]"
    given DownloadURL_UPDATE "${extra[@]}" || echo "DownloadURL_UPDATE=$url"
    given NameOfUpdateFile "${extra[@]}" || echo "NameOfUpdateFile=Update.exe"
    given SizeOfUpdateFile "${extra[@]}" || echo "SizeOfUpdateFile=$(stat -c %s "$dir/Update.exe" 2>/dev/null || echo 0)"
    echo "VersionNew=$version"
    echo "Stamp=$stamp"
    printf '%s\n' "$@"
  } >"$dir/Product.info.tmp"
  mv -f "$dir/Product.info.tmp" "$dir/Product.info"
}

# kagentctl exits with 2 when no agent window exists and with 3 when the agent
# did not answer (then it prints no result): a hung agent neither runs nor is gone.
# A send that kagentctl reports as answered (exit 0) always prints its result;
# now and then under Wine its output never arrives. That answer is asked for
# again (sends here read a value or set one: the same again is harmless), at
# most twice, and said on stderr.
agent_ctl() {
  local out rc try
  for try in 1 2 3; do
    out=$("$WINE" "$build/kagentctl.exe" "$@" | tr -d '\r')
    rc=${PIPESTATUS[0]}
    [ "$1" = send ] && [ "$rc" = 0 ] && [ -z "$out" ] || break
    echo "agent_ctl: kagentctl $* ended well but its output was lost (try $try of 3)" >&2
  done
  [ -n "$out" ] && printf '%s\n' "$out"
  return "$rc"
}
agent_runs() { agent_ctl send --agent Agent.exe 7 2>/dev/null | grep -q "^result="; }
agent_gone() {
  "$WINE" "$build/kagentctl.exe" send --agent Agent.exe 7 >/dev/null 2>&1
  [ $? -eq 2 ]
}
product_runs() { "$WINE" "$build/kwinctl.exe" send --class KTAppMain --msg 0 >/dev/null 2>&1; }
product_gone() { ! product_runs; }
agent_log() { tr -d '\r' <"$(agent_home "$1")/X_Agent.log"; }
# agent_home DIR: the agent's own folder for the product installed in DIR,
# where it keeps its log, its copy of the published descriptor, its state and
# its X_ copy: the user's local application data, Kelpix, then the agent's
# name and the CRC-32 of DIR's Windows path in capitals. Kept in $work.
agent_home() {
  local cache win
  cache=$work/.agent_home.$(printf '%s' "$1" | md5sum | cut -c1-16)
  if [ ! -s "$cache" ]; then
    win=$(winpath "$1")
    python3 -c 'import sys, zlib
p = sys.argv[1].rstrip("\\/").upper()
print("%s/Kelpix/Agent.%08x" % (sys.argv[2], zlib.crc32(p.encode())))' "$win" "$WINEPREFIX/drive_c/users/$USER/AppData/Local" >"$cache"
  fi
  cat "$cache"
}
# agent_state DIR KEY: a value the agent keeps in its own state for DIR's product
agent_state() { ini_value "$(agent_home "$1")/AgentState.ini" "$2"; }
# agent_version DIR: the version the agent takes as installed for DIR's
# product: its own record (an inform page seen) or else the installed one
agent_version() {
  local v; v=$(agent_state "$1" VersionOriginal)
  [ -n "$v" ] && echo "$v" || ini_value "$1/Product.original" VersionOriginal
}
ini_value() { tr -d '\r' <"$1" | sed -n "s/^$2=//p" | head -n 1; }
