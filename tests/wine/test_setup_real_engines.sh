#!/usr/bin/env bash
# Setups whose engines are real installers, built here with wixl and makensis:
# Windows Installer packages run through the system's msiexec with every exit
# code handed back whole; an NSIS installer given /S /D= installs into exactly
# that folder; an NSIS uninstaller, which copies itself to the temporary folder
# and starts the copy, keeps the stub (and the unpacked files) until the copy
# ends; a program the engine starts from its installed folder does not keep
# the stub; an engine that cannot start is reported with its reason.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
engine_tools_present
start_viewer "$work/debug.txt"
before=$(setup_folders)

# --- Windows Installer packages ---------------------------------------------------------
# (/hide: msiexec runs without its user interface, which would wait for a person)
for case in "Ok 1 0 0" "Refused 0 0 1603" "Reboot 1 1 3010"; do
  set -- $case
  name=$1 condition=$2 reboot=$3 expected=$4
  mkdir -p "$work/msi$name"
  build_msi "$work/msi$name/Product.msi" "KelpixMsi$name" "$condition" "$reboot"
  make_engine_setup "$work/Msi$name.exe" "$work/msi$name" Product.msi ""
  rc=$(exit_code "$work/Msi$name.exe" /hide)
  echo "MSI $name: exit code $rc"
  [ "$rc" = "$expected" ] || fail "MSI $name: exit code $rc, expected $expected"
  installed="$(program_files)/KelpixMsi$name/readme.txt"
  if [ "$expected" = 1603 ]; then
    [ -e "$installed" ] && fail "MSI $name: installed although its launch condition failed"
  else
    [ -f "$installed" ] || fail "MSI $name: $installed not installed"
  fi
done
# started by full path from the system folder, the marks as public properties
grep -q 'WinExec(Engine.exe) >>"C:\\windows\\system32\\msiexec.exe" /i "C:\\users\\[^\\]*\\Temp\\SETUP_[0-9_]*\\Product.msi" TH_ID=_[0-9]* ORIGINEXE="Z:[^"]*\\MsiOk.exe" /qn<<' \
  "$work/debug.txt" || fail "msiexec command line: $(grep 'WinExec' "$work/debug.txt" | head -1)"

# --- NSIS installer with /S /D=: the folder is exactly the one given ---------------------
mkdir -p "$work/nsis"
echo "payload" >"$work/payload.txt"
build_nsis "$work/nsis/NsisSetup.exe" nsis_install.nsi -DPAYLOAD="$work/payload.txt"
make_engine_setup "$work/Nsis.exe" "$work/nsis" NsisSetup.exe "/S"
rc=$(exit_code "$work/Nsis.exe" '/D=C:\KelpixNsisDir')
echo "NSIS /S /D=: exit code $rc"
[ "$rc" = 0 ] || fail "NSIS installer: exit code $rc"
[ -f "$WINEPREFIX/drive_c/KelpixNsisDir/payload.txt" ] || fail "NSIS installer did not install into C:\\KelpixNsisDir"
[ "$(ls "$WINEPREFIX/drive_c" | grep -c KelpixNsisDir)" = 1 ] \
  || fail "NSIS installer made other folders: $(ls "$WINEPREFIX/drive_c" | grep KelpixNsisDir)"

# --- the self-relaunching engine: an NSIS uninstaller ------------------------------------
# The copy in the temporary folder waits 3 s, then looks for keep.txt in the
# folder the uninstaller was unpacked into, and ends with 9.
mkdir -p "$work/un"
unrec=$work/unrec.txt
build_nsis "$work/MakeUn.exe" nsis_uninstaller.nsi -DUNOUT="$(winpath "$work/un")\\Uninst.exe" \
  -DRECORD="$(winpath "$unrec")" -DCHECK=keep.txt -DHOLD_MS=3000 -DCODE=9
"$WINE" "$work/MakeUn.exe" /S
[ -f "$work/un/Uninst.exe" ] || fail "the NSIS uninstaller was not written"
echo "kept" >"$work/un/keep.txt"
make_engine_setup "$work/Un.exe" "$work/un" Uninst.exe "/S"
rc=$(exit_code "$work/Un.exe")
echo "NSIS uninstaller: exit code $rc (its copy ended with 9)"
tr -d '\r' <"$unrec"
# the stub ended after the copy: the copy's last line is there
grep -q '^copy=C:\\users\\[^\\]*\\Temp\\~nsu[^\\]*\\' "$unrec" || fail "the uninstaller did not run a copy from the temporary folder"
grep -q '^keep.txt=present' "$unrec" || fail "the unpacked files were gone before the uninstaller's copy ended"
[ "$rc" = 0 ] || fail "exit code $rc, the uninstaller itself ended with 0"
no_new_setup_folder "$before" || fail "temporary folder left after the uninstaller's copy: $(setup_folders)"
grep -q 'waiting for C:\\users\\.*\\Temp\\~nsu.*started by the engine' "$work/debug.txt" \
  || fail "no debug line for the wait on the uninstaller's copy"

# --- a program the engine starts from its installed folder does not keep the stub --------
# The installer starts app.exe (the test engine, staying 120 s) from C:\KelpixAppDir
# and ends; the stub ends with it, well within the 60 s given here.
mkdir -p "$work/app"
apprec=$work/apprec.txt
build_nsis "$work/app/NsisApp.exe" nsis_install.nsi -DPAYLOAD="$work/payload.txt" -DAPP="$build/testengine.exe" \
  -DAPPARGS="/record=$(winpath "$apprec") /sleep=120000 /check-file=payload.txt"
make_engine_setup "$work/App.exe" "$work/app" NsisApp.exe "/S"
# (the output goes to a file: the program started by the installer inherits
# the output of the Wine processes, and a pipe would stay open while it runs)
timeout 60 "$WINE" "$build/kwinctl.exe" run "$(winpath "$work/App.exe")" '/D=C:\KelpixAppDir' >"$work/app.out"
rc=$(tr -d '\r' <"$work/app.out" | sed -n 's/^exit=//p')
echo "NSIS installer starting its product: exit code $rc"
[ "$rc" = 0 ] || fail "the stub waited for the program its engine started, or failed (exit code '$rc')"
wait_for 20 grep -q '^cmdline=' "$apprec" || fail "the installed program never started"
grep -q '^payload.txt=' "$apprec" && fail "the installed program had already ended, so this case shows nothing"
no_new_setup_folder "$before" || fail "temporary folder left after the installer: $(setup_folders)"

# --- an engine that cannot start: the debug line names the reason ------------------------
mkdir -p "$work/broken"
echo "not a program" >"$work/broken/Broken.exe"
make_engine_setup "$work/Broken.exe" "$work/broken" Broken.exe ""
rc=$(exit_code "$work/Broken.exe" /hide)
[ "$rc" = 1627 ] || fail "exit code $rc for an engine that cannot start, expected 1627"
line=$(grep 'engine not started: ' "$work/debug.txt" | tr -d '\r')
echo "$line"
[[ "$line" == *'\Broken.exe: '?* ]] || fail "the debug line does not name the engine and a reason: $line"
[[ "$line" == *%1* ]] && fail "the debug line keeps an unfilled insert: $line"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
