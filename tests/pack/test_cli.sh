#!/usr/bin/env bash
# Command-line checks of kelpix-pack: build, list, verify, extract, volumes,
# a missing volume, scrambling, signer pins, refused arguments with their exit
# codes, each command's help, and the progress line on a terminal.
# usage: test_cli.sh PATH/TO/kelpix-pack
set -u
K=$(realpath "${1:?usage: test_cli.sh KELPIX_PACK}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fails=0
check() {  # check NAME EXPECTED_RC CMD...
  local name=$1 want=$2; shift 2
  "$@" >out.txt 2>err.txt
  local rc=$?
  if [ "$rc" -ne "$want" ]; then
    echo "FAIL $name: exit code $rc, expected $want"; cat out.txt err.txt; fails=$((fails + 1))
  fi
}
contains() {  # contains NAME FILE TEXT
  grep -qF -- "$3" "$2" || { echo "FAIL $1: \"$3\" not in $2"; cat "$2"; fails=$((fails + 1)); }
}

head -c 1024 /dev/zero >stub.bin
printf 'MZ' | dd of=stub.bin conv=notrunc status=none
printf 'PE' | dd of=stub.bin bs=1 seek=256 conv=notrunc status=none
printf 'BRAVO*oak%061dDELTA*elm' 0 | dd of=stub.bin bs=1 seek=512 conv=notrunc status=none
mkdir -p files/sub
echo engine >files/Engine.exe
seq 1 30000 >files/sub/numbers.txt
head -c 70000 /dev/urandom >files/noise.bin
: >files/empty.txt

check help 0 "$K" --help
contains help out.txt "kelpix-pack build"
check no-command 2 "$K"
check unknown-command 2 "$K" frobnicate
check unknown-option 2 "$K" build --stub stub.bin --files files --engine Engine.exe -o a.exe --bogus
check missing-output 2 "$K" build --stub stub.bin --files files --engine Engine.exe
check bad-level 2 "$K" build --stub stub.bin --files files --engine Engine.exe -o a.exe --level 10
check bad-block-size 2 "$K" build --stub stub.bin --files files --engine Engine.exe -o a.exe --block-size 12
check engine-not-there 1 "$K" build --stub stub.bin --files files --engine Missing.exe -o a.exe
contains engine-not-there err.txt "not a file of"
[ ! -e a.exe ] || { echo "FAIL: a failed build left a.exe"; fails=$((fails + 1)); }

check build 0 "$K" build --stub stub.bin --files files --engine Engine.exe --engine-args /X \
  --token secret --web-url http://dl/ --web-file Full.exe --web-size 99 --activity-bar --seed 7 -o pkg.exe
contains build out.txt "engine: Engine.exe* /X"
check list 0 "$K" list pkg.exe
contains list out.txt "update token: secret"
contains list out.txt "header blocks 3"
contains list out.txt "activity-bar"
contains list out.txt "sub\\numbers.txt"
contains list out.txt "engine: Engine.exe* /X"
check verify 0 "$K" verify pkg.exe
contains verify out.txt "OK"
check extract 0 "$K" extract pkg.exe out
diff -r files out >/dev/null || { echo "FAIL: extracted tree differs"; fails=$((fails + 1)); }

# reproducible with a seed
check build-again 0 "$K" build --stub stub.bin --files files --engine Engine.exe --engine-args /X \
  --token secret --web-url http://dl/ --web-file Full.exe --web-size 99 --activity-bar --seed 7 -o pkg2.exe
cmp -s pkg.exe pkg2.exe || { echo "FAIL: seeded builds differ"; fails=$((fails + 1)); }

# the smallest download: solid streams, reproducible too, and across volumes
check solid 0 "$K" build --stub stub.bin --files files --engine Engine.exe --compression best --dictionary 2M \
  --seed 7 -o solid.exe
contains solid out.txt "solid: "
check solid-list 0 "$K" list solid.exe
contains solid-list out.txt "compression: solid LZMA streams"
contains solid-list out.txt "dictionary "
check solid-extract 0 "$K" extract solid.exe sout
diff -r files sout >/dev/null || { echo "FAIL: tree from the solid package differs"; fails=$((fails + 1)); }
check solid-again 0 "$K" build --stub stub.bin --files files --engine Engine.exe --compression best --dictionary 2M \
  --seed 7 -q -o solid2.exe
cmp -s solid.exe solid2.exe || { echo "FAIL: seeded solid builds differ"; fails=$((fails + 1)); }
check solid-volumes 0 "$K" build --stub stub.bin --files files --engine Engine.exe --compression best \
  --block-size 4K --volume-size 6K -o svol.exe
[ -e svol.exe.002 ] || { echo "FAIL: no solid volumes"; ls; fails=$((fails + 1)); }
check solid-verify-volumes 0 "$K" verify svol.exe
check solid-extract-volumes 0 "$K" extract svol.exe svout
diff -r files svout >/dev/null || { echo "FAIL: tree from solid volumes differs"; fails=$((fails + 1)); }
check bad-compression 2 "$K" build --stub stub.bin --files files --engine Engine.exe -o a.exe --compression lzma
check dictionary-without-best 2 "$K" build --stub stub.bin --files files --engine Engine.exe -o a.exe --dictionary 8M
check dictionary-too-large 2 "$K" build --stub stub.bin --files files --engine Engine.exe -o a.exe \
  --compression best --dictionary 512M

# volumes, and a missing one
check volumes 0 "$K" build --stub stub.bin --files files --engine Engine.exe --block-size 16K --volume-size 40K -o vol.exe
[ -e vol.exe.002 ] && [ -e vol.exe.003 ] || { echo "FAIL: no volumes"; ls; fails=$((fails + 1)); }
check verify-volumes 0 "$K" verify vol.exe
check extract-volumes 0 "$K" extract vol.exe vout
diff -r files vout >/dev/null || { echo "FAIL: tree from volumes differs"; fails=$((fails + 1)); }
mv vol.exe.002 hidden
check extract-missing 1 "$K" extract vol.exe vout2
contains extract-missing err.txt "vol.exe.002"
check verify-missing 1 "$K" verify vol.exe
mv hidden vol.exe.002

# damage: a changed byte in a small package
check small 0 "$K" build --stub stub.bin --files files/sub --engine numbers.txt --block-size 4K -o small.exe
printf 'Z' | dd of=small.exe bs=1 seek=2000 conv=notrunc status=none
check verify-damaged 1 "$K" verify small.exe
check extract-damaged 1 "$K" extract small.exe dout
# damage: a file header past 64 KiB (engine arguments of 70000 bytes)
check long-header 0 "$K" build --stub stub.bin --files files/sub --engine numbers.txt \
  --engine-args "$(head -c 70000 /dev/zero | tr '\0' x)" -o long.exe
check verify-long-header 1 "$K" verify long.exe
contains verify-long-header err.txt "file header longer than 65536 bytes"
check extract-long-header 1 "$K" extract long.exe lout

# scrambled texts
check scramble 0 "$K" scramble --hex "Token|line"
s=$(cat out.txt)
check unscramble 0 "$K" unscramble --hex "$s"
contains unscramble out.txt "Token|line"
check unscramble-plain 1 "$K" unscramble "not scrambled"
printf 'Inform page\r\n<b>text</b>\r\n' >inform.txt
check scramble-file 0 "$K" scramble --file inform.txt -o inform.scr
check unscramble-file 0 "$K" unscramble --file inform.scr -o inform.back
cmp -s inform.txt inform.back || { echo "FAIL: inform file round trip"; fails=$((fails + 1)); }
check scramble-needs-o 2 "$K" scramble --file inform.txt

# a web setup: no files of its own, name, size and token from the full setup
check full-setup 0 "$K" build --stub stub.bin --files files --engine Engine.exe -o Full.exe --web-token sharedtoken
check web-setup 0 "$K" build --stub stub.bin --web https://127.0.0.1/dl Full.exe -o Web.exe
check list-web 0 "$K" list Web.exe
contains list-web out.txt "web setup 1, ask download 0"
contains list-web out.txt "  folder: https://127.0.0.1/dl"
contains list-web out.txt "  file: Full.exe"
contains list-web out.txt "  download token: sharedtoken"
contains list-web out.txt "  size: $(stat -c %s Full.exe)"
contains list-web out.txt "files: 0, 0 bytes"
check list-full 0 "$K" list Full.exe
contains list-full out.txt "web setup 0,"
contains list-full out.txt "  download token: sharedtoken"
# a full setup without a download token cannot be the target of a web setup
check plain-setup 0 "$K" build --stub stub.bin --files files --engine Engine.exe -o Plain.exe
check web-of-plain 2 "$K" build --stub stub.bin --web http://h Plain.exe -o Web2.exe
contains web-of-plain err.txt "no setup with a download token"
check web-missing 2 "$K" build --stub stub.bin --web http://h Missing.exe -o Web3.exe
check web-needs-files 2 "$K" build --stub stub.bin --web-url http://h --web-file Full.exe -o Web4.exe

# the agent's published files
check agent-update 0 "$K" build --stub stub.bin --files files --engine Engine.exe --agent Agent.exe \
  --info-file Product.info --token prodtoken -o Update.exe
check publish 0 "$K" publish --url https://h/p --update Update.exe --version 200 --stamp 7 \
  --set "ShutDownMethod=Using WM_CLOSE" --set AutoInform.AutoInformW=500 -o Product.info
contains publish Product.info "NameOfUpdateFile=Update.exe"
contains publish Product.info "SizeOfUpdateFile=$(stat -c %s Update.exe)"
contains publish Product.info "ShutDownMethod=Using WM_CLOSE"
contains publish Product.info "AutoInformW=500"
check publish-needs-version 2 "$K" publish --url https://h/p --update Update.exe --stamp 7 -o P2.info
check publish-not-a-package 1 "$K" publish --url https://h/p --update files/Engine.exe --version 1 --stamp 1 -o P3.info
printf '{\\rtf1 news}' >news.rtf
check inform 0 "$K" inform --package Update.exe --text-file news.rtf --scrambled -o News.txt
check inform-read 0 "$K" unscramble --file News.txt -o News.plain
contains inform-read News.plain "{\\rtf1 news}"
check inform-no-token 1 "$K" inform --package files/Engine.exe --text-file news.rtf -o N2.txt
check publish-inform 0 "$K" publish --url https://h/p --inform News.txt --link https://h/news --version 2 \
  --stamp 3 -o Inform.info
contains publish-inform Inform.info "AutoInform=1"
contains publish-inform Inform.info "NameOfInformFile=News.txt"
# no option can add a line to the descriptor: an address, a link, a file name
nl=$'\n'
cp News.txt "News${nl}X=1.txt"
check publish-url-newline 2 "$K" publish --url "https://h/p${nl}DownloadURL_UPDATE=http://evil" --update Update.exe \
  --version 2 --stamp 3 -o Bad1.info
check publish-link-cr 2 "$K" publish --url https://h/p --inform News.txt --link "https://h/news"$'\r'"X=1" \
  --version 2 --stamp 3 -o Bad2.info
check publish-name-newline 2 "$K" publish --url https://h/p --inform "News${nl}X=1.txt" --version 2 --stamp 3 -o Bad3.info
check publish-set-newline 2 "$K" publish --url https://h/p --update Update.exe --version 2 --stamp 3 \
  --set "RunningProcess=a${nl}RestartProcess=1" -o Bad4.info
for f in Bad1.info Bad2.info Bad3.info Bad4.info; do
  [ ! -e "$f" ] || { echo "FAIL: $f written"; fails=$((fails + 1)); }
done

# --signer: the SHA-256 of the certificate's DER bytes, from a PEM or a DER
# file (the expected pin made by openssl and sha256sum); anything else refused
if command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem -days 2 -subj "/CN=Pack Test" \
    >/dev/null 2>&1 || { echo "FAIL: openssl could not make a certificate"; fails=$((fails + 1)); }
  openssl x509 -in signer.pem -outform DER -out signer.der
  pin=$(sha256sum <signer.der | cut -d' ' -f1)
  check signer-pem 0 "$K" build --stub stub.bin --files files --engine Engine.exe --web-token sharedtoken \
    --signer signer.pem -o Pinned.exe
  contains signer-pem out.txt "signer pin: $pin"
  check list-pinned 0 "$K" list Pinned.exe
  contains list-pinned out.txt "  signer pin: $pin"
  check signer-der 0 "$K" build --stub stub.bin --files files --engine Engine.exe --signer=signer.der -o PinnedDer.exe
  check list-pinned-der 0 "$K" list PinnedDer.exe
  contains list-pinned-der out.txt "  signer pin: $pin"
  check list-unpinned 0 "$K" list Full.exe
  contains list-unpinned out.txt "  signer pin: none"
  check web-pinned 0 "$K" build --stub stub.bin --web https://127.0.0.1/dl Pinned.exe --signer signer.pem -o WebPinned.exe
  check list-web-pinned 0 "$K" list WebPinned.exe
  contains list-web-pinned out.txt "  signer pin: $pin"
  cat signer.pem signer.pem >chain.pem
  printf 'not a certificate\n' >notcert.txt
  for bad in signer.key chain.pem notcert.txt missing.pem; do
    check "signer-refused-$bad" 2 "$K" build --stub stub.bin --files files --engine Engine.exe --signer "$bad" -o Bad.exe
    contains "signer-refused-$bad" err.txt "--signer: "
    [ ! -e Bad.exe ] || { echo "FAIL: --signer $bad: a package was written"; fails=$((fails + 1)); }
  done
  # an agent's updates: pinned, or unpinned by name; a product version
  check agent-pinned 0 "$K" build --stub stub.bin --files files --engine Engine.exe --agent Agent.exe --create-agent \
    --signer signer.pem --product-version 300 -o AgentPinned.exe
  contains agent-pinned out.txt "product version: 300"
  check list-agent-pinned 0 "$K" list AgentPinned.exe
  contains list-agent-pinned out.txt "  product version: 300"
  contains list-agent-pinned out.txt "  block checks: CRC-32 of every block"
  check agent-no-pin 2 "$K" build --stub stub.bin --files files --engine Engine.exe --agent Agent.exe --create-agent \
    -o Bad.exe
  contains agent-no-pin err.txt "--create-agent needs --signer CERT"
  [ ! -e Bad.exe ] || { echo "FAIL: --create-agent without a pin: a package was written"; fails=$((fails + 1)); }
  check agent-unpinned 0 "$K" build --stub stub.bin --files files --engine Engine.exe --agent Agent.exe --create-agent \
    --unpinned-updates -o AgentUnpinned.exe
  check list-agent-unpinned 0 "$K" list AgentUnpinned.exe
  contains list-agent-unpinned out.txt "  signer pin: none (unpinned updates"
  contains list-agent-unpinned out.txt "  product version: none"
  check version-refused 2 "$K" build --stub stub.bin --files files --engine Engine.exe --product-version -4 -o Bad.exe
  check signer-chain 2 "$K" build --stub stub.bin --files files --engine Engine.exe --signer chain.pem -o Bad.exe
  contains signer-chain err.txt "2 certificates"
  check signer-key 2 "$K" build --stub stub.bin --files files --engine Engine.exe --signer signer.key -o Bad.exe
  contains signer-key err.txt "without a certificate (found PRIVATE KEY)"
else
  echo "FAIL: openssl is missing (scripts/setup.sh installs it)"; fails=$((fails + 1))
fi

# --- the command line itself --------------------------------------------------
# help for each command: its usage line and options of its own
check help-command 0 "$K" help
contains help-command out.txt "kelpix-pack extract PACKAGE DIR"
for sub in "build --volume-size" "list PACKAGE" "verify PACKAGE" "extract DIR" "scramble --key" \
    "unscramble --hex" "publish --set" "inform --text-file"; do
  cmd=${sub%% *} item=${sub#* }
  check "help-$cmd" 0 "$K" "$cmd" --help
  contains "help-$cmd" out.txt "Usage: kelpix-pack $cmd"
  contains "help-$cmd" out.txt "$item"
  [ ! -s err.txt ] || { echo "FAIL help-$cmd: wrote to stderr"; cat err.txt; fails=$((fails + 1)); }
done
check help-short 0 "$K" publish -h
contains help-short out.txt "--stamp"
check help-unscramble-no-key 0 "$K" unscramble --help
if grep -qF -- "--key" out.txt; then echo "FAIL: unscramble offers --key"; fails=$((fails + 1)); fi

# unknown options: exit 2, the option named, and where to find help
for cmd in build list verify extract scramble unscramble publish inform; do
  check "unknown-option-$cmd" 2 "$K" "$cmd" --bogus
  contains "unknown-option-$cmd" err.txt "--bogus"
  contains "unknown-option-$cmd" err.txt "kelpix-pack $cmd --help"
done
check unknown-command-named 2 "$K" frobnicate
contains unknown-command-named err.txt "unknown command frobnicate"
check unscramble-no-key 2 "$K" unscramble --key 5 abc
# missing values, missing and surplus arguments
check missing-value-stub 2 "$K" build --files files --engine Engine.exe -o m.exe --stub
contains missing-value-stub err.txt "--stub"
check missing-value-output 2 "$K" build --stub stub.bin --files files --engine Engine.exe -o
contains missing-value-output err.txt "--output"
check missing-value-web 2 "$K" build --stub stub.bin --web http://h
contains missing-value-web err.txt "--web"
check missing-value-set 2 "$K" publish --url https://h/p --update Update.exe --version 1 --stamp 1 -o P.info --set
check missing-value-key 2 "$K" scramble abc --key
[ ! -e m.exe ] && [ ! -e P.info ] || { echo "FAIL: a refused command wrote a file"; fails=$((fails + 1)); }
check list-no-package 2 "$K" list
check list-two-packages 2 "$K" list pkg.exe pkg2.exe
check extract-no-dir 2 "$K" extract pkg.exe
check scramble-two-texts 2 "$K" scramble one two
check bad-number 2 "$K" build --stub stub.bin --files files --engine Engine.exe -o n.exe --threads many
contains bad-number err.txt "--threads: not a valid number: many"

# the forms of earlier invocations: "--opt=value", a value that begins with
# "-", an option given twice (the last counts), "--" before a text
check value-forms 0 "$K" build --stub=stub.bin --files files --engine=Engine.exe --engine-args -silent \
  --token first --token second --level=9 --block-size=16K -o forms.exe
contains value-forms out.txt "engine: Engine.exe* -silent"
check list-forms 0 "$K" list forms.exe
contains list-forms out.txt "update token: second"
check scramble-dash 0 "$K" scramble --hex -- -dash-text
s=$(cat out.txt)
check unscramble-dash 0 "$K" unscramble --hex "$s"
contains unscramble-dash out.txt "-dash-text"

# --- the progress line ------------------------------------------------------------
# On a terminal (script gives the command one for standard output and error)
# build and extract draw a progress line after KELPIX_PACK_PROGRESS_AFTER_MS
# (normally a second), wipe it and print the summary; on files, or with -q,
# there is no progress line.
on_tty() {  # on_tty NAME CMD...: the command on a terminal, what it wrote in tty.txt
  local name=$1; shift
  script -qec "$(printf '%q ' "$@")" /dev/null >tty.txt 2>&1 </dev/null || {
    echo "FAIL $name: failed on a terminal"; cat -A tty.txt; fails=$((fails + 1)); }
}
progress_shown() {  # progress_shown NAME WHAT: a drawn line, wiped before the summary WHAT
  # A fast machine may finish before the clock moves past the first line, which
  # then has no rate yet; a rate, when there is one, comes with the time left.
  grep -qaP '\r[0-9.]+ (B|KiB|MiB) of [0-9.]+ (KiB|MiB)(  [0-9.]+ (B|KiB|MiB|GiB)/s  [0-9:]+ left)? *(\r|$)' tty.txt ||
    { echo "FAIL $1: no progress line"; cat -A tty.txt; fails=$((fails + 1)); }
  grep -qaP "\r +\r$2" tty.txt || { echo "FAIL $1: progress line not wiped before \"$2\""; cat -A tty.txt; fails=$((fails + 1)); }
}
no_progress() {  # no_progress NAME FILE
  if grep -qa $'\r[0-9]' "$2" || grep -qa ' left' "$2"; then
    echo "FAIL $1: a progress line in $2"; cat -A "$2"; fails=$((fails + 1)); fi
}
if command -v script >/dev/null; then
  export KELPIX_PACK_PROGRESS_AFTER_MS=0
  on_tty progress-build "$K" build --stub stub.bin --files files --engine Engine.exe --block-size 16K -o prog.exe
  progress_shown progress-build "built prog.exe: 4 files"
  on_tty progress-extract "$K" extract prog.exe progout
  progress_shown progress-extract "extracted: 4 files written to progout"
  diff -r files progout >/dev/null || { echo "FAIL: tree extracted on a terminal differs"; fails=$((fails + 1)); }
  on_tty progress-quiet "$K" build --stub stub.bin --files files --engine Engine.exe --block-size 16K -q -o progq.exe
  [ ! -s tty.txt ] || { echo "FAIL progress-quiet: output with -q"; cat -A tty.txt; fails=$((fails + 1)); }
  on_tty progress-extract-quiet "$K" extract -q prog.exe progout2
  [ ! -s tty.txt ] || { echo "FAIL progress-extract-quiet: output with -q"; cat -A tty.txt; fails=$((fails + 1)); }
  [ -e progout2/sub/numbers.txt ] || { echo "FAIL: extract -q wrote nothing"; fails=$((fails + 1)); }
  # not a terminal: standard error stays empty, standard output is the summary
  check progress-files 0 "$K" build --stub stub.bin --files files --engine Engine.exe --block-size 16K -o progf.exe
  [ ! -s err.txt ] || { echo "FAIL progress-files: stderr not empty"; cat -A err.txt; fails=$((fails + 1)); }
  no_progress progress-files out.txt
  contains progress-files out.txt "built progf.exe: 4 files"
  check progress-extract-files 0 "$K" extract progf.exe progout3
  [ ! -s err.txt ] || { echo "FAIL progress-extract-files: stderr not empty"; cat -A err.txt; fails=$((fails + 1)); }
  [ "$(cat out.txt)" = "extracted: 4 files written to progout3, engine Engine.exe*" ] ||
    { echo "FAIL progress-extract-files: output is not the summary alone"; cat -A out.txt; fails=$((fails + 1)); }
  # a short run waits its second before drawing anything
  unset KELPIX_PACK_PROGRESS_AFTER_MS
  on_tty progress-short "$K" build --stub stub.bin --files files --engine Engine.exe -o progs.exe
  no_progress progress-short tty.txt
  grep -qa "built progs.exe" tty.txt || { echo "FAIL progress-short: no summary"; cat -A tty.txt; fails=$((fails + 1)); }
else
  echo "FAIL: script (util-linux) is missing"; fails=$((fails + 1))
fi

[ "$fails" -eq 0 ] && echo "all kelpix-pack command-line checks passed"
exit $((fails > 0))
