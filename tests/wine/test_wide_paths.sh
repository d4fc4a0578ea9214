#!/usr/bin/env bash
# Folder names outside the system's ANSI code page (Wine's en-US prefix: code
# page 1252) work everywhere the stub meets a path:
#  - a setup lying in a folder named in Chinese and Cyrillic, with a
#    temporary folder (TEMP and TMP) named so too, unpacks, starts its engine
#    in its private folder there, passes the user's argument naming a target
#    folder of the same kind on the engine's command line whole, hands back the
#    engine's exit code and removes its private folder; a file name of the
#    package in code page 1252 ("café.txt") is unpacked under its own name;
#  - an agent installed in such a folder reads its installed descriptor there,
#    keeps its own folder under the local application data, probes the
#    published descriptor from nginx and answers with the installed version.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

# the prefix runs in a UTF-8 locale of the United States: code page 1252
export LC_ALL=C.UTF-8 LANG=en_US.UTF-8
acp=$("$WINE" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null | tr -d '\r' |
  awk '$1 == "ACP" { print $3 }')
echo "system ANSI code page: ${acp:-unknown}"

own=$work/安装-Установка
temp=$work/临时-Временная
target=$work/目标-Цель
mkdir -p "$own" "$temp" "$target" "$work/files"
# a name of the package in code page 1252, as its author's system wrote it
printf 'payload\n' >"$work/files/$(printf 'caf\xe9.txt')"
rec=$target/rec.txt
make_setup "$own/Setup.exe" "$work/files" "/exit=7 /remove-atom /list-folder"
tempwin=$(winpath "$temp") || fail "no Windows path for the temporary folder"
recwin=$(winpath "$rec") || fail "no Windows path for the record"
echo "temporary folder: $tempwin"

# cmd sets the temporary folder for the setup alone (Wine takes TEMP from the
# registry, not from the Unix environment); its exit code is the setup's.
# (No path here holds a blank: Wine would quote the arguments for cmd.)
timeout -k 5 120 "$WINE" cmd /c "set TEMP=$tempwin& set TMP=$tempwin& $(winpath "$own/Setup.exe") /record=$recwin /mine"
rc=$?
[ -f "$rec" ] || fail "the engine did not run (stub exit code $rc; temporary folder holds: $(ls "$temp"))"
tr -d '\r' <"$rec"
[ $rc -eq 7 ] || fail "stub exit code $rc, engine exited with 7"
cmd=$(tr -d '\r' <"$rec" | sed -n 's/^cmdline=//p')
cwd=$(tr -d '\r' <"$rec" | sed -n 's/^cwd=//p')
case "$cwd" in
  "$tempwin"\\SETUP_*) ;;
  *) fail "the engine ran in '$cwd', not in a private folder of $tempwin" ;;
esac
[[ "$cmd" == "\"$cwd\\Engine.exe\" /TH_ID=_"* ]] || fail "the engine was not started from its folder: $cmd"
[[ "$cmd" == *" /OriginExe=\"$(winpath "$own/Setup.exe")\" "* ]] || fail "the setup's own path is not whole on the command line: $cmd"
[[ "$cmd" == *" /record=$recwin /mine" ]] || fail "the user's arguments are not whole on the command line: $cmd"
grep -q "^file=café.txt 8" <(tr -d '\r' <"$rec") || fail "café.txt was not unpacked under its name"
grep -q "^file=Engine.exe " <(tr -d '\r' <"$rec") || fail "the engine did not see its own file"
[ -z "$(ls "$temp")" ] || fail "the temporary folder still holds: $(ls "$temp")"

# an agent installed in such a folder
srv=$work/srv inst=$work/产品-Продукт
mkdir -p "$srv"
start_nginx "$srv"
url=http://127.0.0.1:$NGINX_PORT
PROBE_INTERVAL=-1 INSTALL_OPEN=1 install_product "$inst" "$url"
publish "$srv" "$url" 100 1
# the agent's folder: its name and the CRC-32 of the product folder's path in
# UTF-8 with ASCII letters in capitals (a path code page 1252 cannot spell)
home=$(python3 -c 'import sys, zlib
p = sys.argv[1].rstrip("\\/").encode()
p = bytes(c - 32 if 97 <= c <= 122 else c for c in p)
print("%s/Kelpix/Agent.%08x" % (sys.argv[2], zlib.crc32(p)))' "$(winpath "$inst")" \
  "$WINEPREFIX/drive_c/users/$USER/AppData/Local")
"$WINE" "$build/kagentctl.exe" listen --agent Agent.exe --out "$(winpath "$work/notes.txt")" \
  --ready "$(winpath "$work/listening.txt")" --for 90000 --until 43 &
timeout -k 5 60 "$WINE" "$inst/Agent.exe" /DELAY=0
wait_for 30 test -s "$work/listening.txt" || fail "the listener found no agent (agent folder: $(ls "$home" 2>&1))"
[ -f "$home/X_Agent.exe" ] || fail "the agent's copy is not in its folder $home"
[ "$(agent_ctl send --agent Agent.exe 4)" = "result=100" ] || fail "the agent did not read its installed descriptor"
agent_ctl send --agent Agent.exe 31 0 >/dev/null
wait_for 60 grep -q '^40 2' "$work/notes.txt" || fail "the published descriptor was not fetched"
grep -q '^GET /Product.info ' "$NGINX_LOG" || fail "nginx saw no request for the descriptor"
tr -d '\r' <"$home/X_Agent.log" | grep '^.*CommandLine=' | grep -qF "/AgentOf=\"$(winpath "$inst")\"" \
  || fail "the agent's log does not name the product folder whole: $(tr -d '\r' <"$home/X_Agent.log" | grep CommandLine=)"
echo PASS
