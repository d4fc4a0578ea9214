#!/usr/bin/env bash
# Signed web setups: a web setup signed with a certificate runs a downloaded
# full setup only when that file's signature is intact and made with the same
# certificate; another signer, no signature, or a byte changed after signing
# is refused with a box (with /hide, its exit code), runs nothing and leaves
# nothing behind.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
source "$(dirname "$0")/web_lib.sh"
web_workdir

pki=$work/pki
mkdir -p "$pki" "$work/www" "$work/web" "$work/files" "$work/variants"
for who in A B; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/$who.key" -out "$pki/$who.pem" -days 2 \
    -subj "/CN=Kelpix Test Publisher $who" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 \
    || fail "could not make certificate $who"
done
# sign IN OUT WHO
sign() {
  osslsigncode sign -certs "$pki/$3.pem" -key "$pki/$3.key" -n "Kelpix test setup" -in "$1" -out "$2" \
    >/dev/null 2>&1 || fail "osslsigncode could not sign $1"
}

rec=$work/rec.txt
head -c 200000 /dev/urandom >"$work/files/data.bin"
make_full_setup "$work/variants/Unsigned.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken --store
sign "$work/variants/Unsigned.exe" "$work/variants/SignedA.exe" A
sign "$work/variants/Unsigned.exe" "$work/variants/SignedB.exe" B
# a byte of the packed data changed after signing
cp "$work/variants/SignedA.exe" "$work/variants/Tampered.exe"
at=$(( $(stat -c %s "$work/variants/Unsigned.exe") - 50000 ))
printf '\x5a' | dd of="$work/variants/Tampered.exe" bs=1 seek="$at" conv=notrunc status=none
cmp -s "$work/variants/Tampered.exe" "$work/variants/SignedA.exe" && fail "the tampered copy did not change"

start_nginx "$work/www"
make_web_setup "$work/web/plain.exe" "http://127.0.0.1:$NGINX_PORT" "$work/variants/Unsigned.exe"
sign "$work/web/plain.exe" "$work/web/Web.exe" A
start_viewer "$work/debug.txt"

# variant  exit code with /hide
cases=("SignedA 7" "SignedB 1625" "Unsigned 1625" "Tampered 1625")
for c in "${cases[@]}"; do
  read -r variant code <<<"$c"
  cp "$work/variants/$variant.exe" "$work/www/Unsigned.exe"
  rm -f "$rec"
  run_expect "$variant" "$code" "$work/web/Web.exe" /hide
  if [ "$code" -eq 7 ]; then
    [ -f "$rec" ] || fail "$variant: the engine did not run"
  else
    [ ! -f "$rec" ] || fail "$variant: the engine ran"
  fi
  [ -z "$(temp_leftovers Unsigned.exe)" ] || fail "$variant: left behind: $(temp_leftovers Unsigned.exe)"
  echo "signed web setup, $variant full setup: exit $code"
done
grep "Signature of" "$work/debug.txt" | tr -d '\r'

# the box of a refusal
cp "$work/variants/SignedB.exe" "$work/www/Unsigned.exe"
run_with_box other-signer "$work/box.txt" "$work/web/Web.exe"
grep -q "Setup File Refused!" "$work/box.txt" && grep -q "signed by another certificate" "$work/box.txt" \
  || fail "other signer: $(cat "$work/box.txt")"

# an unsigned web setup keeps the token check alone: any full setup with the token runs
for variant in Unsigned SignedB; do
  cp "$work/variants/$variant.exe" "$work/www/Unsigned.exe"
  rm -f "$rec"
  run_expect "unsigned stub, $variant" 7 "$work/web/plain.exe" /hide
  [ -f "$rec" ] || fail "unsigned stub, $variant: the engine did not run"
done

kill "$VIEWER_PID" 2>/dev/null
echo PASS
