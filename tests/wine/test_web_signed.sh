#!/usr/bin/env bash
# Signed and pinned web setups. A web setup built with --signer CERT runs a
# full setup (downloaded, or lying next to it) only when that file's
# signature is intact and made with CERT, whether the web setup itself is
# signed or not, or signed by someone else. Without a pin, a web setup signed
# with a certificate asks for the same certificate. Another signer, no
# signature, or a byte changed after signing is refused with a box (with
# /hide, its exit code), runs nothing and leaves nothing behind. Neither
# pinned nor signed, the token check alone decides, and the log says so.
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

# run_hidden NAME CODE PROGRAM: PROGRAM with /hide ends with CODE, and the
# engine ran exactly when CODE is the engine's 7
run_hidden() {
  rm -f "$rec"
  run_expect "$1" "$2" "$3" /hide
  if [ "$2" -eq 7 ]; then
    [ -f "$rec" ] || fail "$1: the engine did not run"
  else
    [ ! -f "$rec" ] || fail "$1: the engine ran"
  fi
}

# variant  exit code with /hide
cases=("SignedA 7" "SignedB 1625" "Unsigned 1625" "Tampered 1625")
for c in "${cases[@]}"; do
  read -r variant code <<<"$c"
  cp "$work/variants/$variant.exe" "$work/www/Unsigned.exe"
  run_hidden "$variant" "$code" "$work/web/Web.exe"
  [ -z "$(temp_leftovers Unsigned.exe)" ] || fail "$variant: left behind: $(temp_leftovers Unsigned.exe)"
  echo "signed web setup, $variant full setup: exit $code"
done
grep "Signature of" "$work/debug.txt" | tr -d '\r'

# the full setups started themselves: a signed setup checks its own signature.
# Unchanged it runs (its signer needs no trust here); changed after signing in
# a byte no other check reads (the per-build letters at 0x90) or in its packed
# data, it refuses as a damaged package (1620) and starts nothing.
cp "$work/variants/SignedA.exe" "$work/variants/Relettered.exe"
# a letter other than the one there (the letters are random: it may be a Q)
old=$(dd if="$work/variants/Relettered.exe" bs=1 skip=$((0x90 + 7)) count=1 status=none)
new=Q; [ "$old" = Q ] && new=R
printf '%s' "$new" | dd of="$work/variants/Relettered.exe" bs=1 seek=$((0x90 + 7)) conv=notrunc status=none
cmp -s "$work/variants/Relettered.exe" "$work/variants/SignedA.exe" && fail "the relettered copy did not change"
for c in "SignedA 7" "Relettered 1620" "Tampered 1620" "Unsigned 7"; do
  read -r variant code <<<"$c"
  run_hidden "own signature, $variant" "$code" "$work/variants/$variant.exe"
done
grep -q 'Relettered.exe: the setup file was changed after signing' "$work/debug.txt" \
  || fail "the relettered setup was not refused for its signature"

# the box of a refusal
cp "$work/variants/SignedB.exe" "$work/www/Unsigned.exe"
run_with_box other-signer "$work/box.txt" "$work/web/Web.exe"
grep -q "Setup File Refused!" "$work/box.txt" && grep -q "signed by another certificate" "$work/box.txt" \
  || fail "other signer: $(cat "$work/box.txt")"

# --- pinned with --signer A: the web setup itself is not signed -------------------------
mkdir -p "$work/pinned" "$work/pinnedB"
make_web_setup "$work/pinned/Pinned.exe" "http://127.0.0.1:$NGINX_PORT" "$work/variants/Unsigned.exe" \
  --signer "$pki/A.pem"
pin=$(openssl x509 -in "$pki/A.pem" -outform DER | sha256sum | cut -d' ' -f1)
pack list "$(pack_path "$work/pinned/Pinned.exe")" | grep -q "signer pin: $pin" || fail "the web setup carries no pin"
for c in "${cases[@]}"; do
  read -r variant code <<<"$c"
  cp "$work/variants/$variant.exe" "$work/www/Unsigned.exe"
  rm -f "$rec"
  run_expect "pinned, $variant" "$code" "$work/pinned/Pinned.exe" /hide
  if [ "$code" -eq 7 ]; then
    [ -f "$rec" ] || fail "pinned, $variant: the engine did not run"
  else
    [ ! -f "$rec" ] || fail "pinned, $variant: the engine ran"
  fi
  [ -z "$(temp_leftovers Unsigned.exe)" ] || fail "pinned, $variant: left behind: $(temp_leftovers Unsigned.exe)"
  echo "pinned web setup, $variant full setup: exit $code"
done
cp "$work/variants/Unsigned.exe" "$work/www/Unsigned.exe"
run_with_box pinned-unsigned "$work/box.txt" "$work/pinned/Pinned.exe"
grep -q "Setup File Refused!" "$work/box.txt" && grep -q "is not signed" "$work/box.txt" \
  || fail "pinned, unsigned: $(cat "$work/box.txt")"

# a copy lying next to the pinned web setup passes the same check
rm -f "$work/www/Unsigned.exe"
for c in "SignedB 1625" "Unsigned 1625" "SignedA 7"; do
  read -r variant code <<<"$c"
  cp "$work/variants/$variant.exe" "$work/pinned/Unsigned.exe"
  rm -f "$rec"
  run_expect "pinned, $variant next to it" "$code" "$work/pinned/Pinned.exe" /hide
  if [ "$code" -eq 7 ]; then [ -f "$rec" ]; else [ ! -f "$rec" ]; fi || fail "pinned, $variant next to it: wrong run"
  echo "pinned web setup, $variant next to it: exit $code"
done
rm -f "$work/pinned/Unsigned.exe"

# the pin decides, not the web setup's own signature: pinned to A, signed by B
sign "$work/pinned/Pinned.exe" "$work/pinnedB/Pinned.exe" B
for c in "SignedA 7" "SignedB 1625"; do
  read -r variant code <<<"$c"
  cp "$work/variants/$variant.exe" "$work/www/Unsigned.exe"
  run_expect "pinned to A, signed by B, $variant" "$code" "$work/pinnedB/Pinned.exe" /hide
done
wait_for 10 grep -q "Signer check passed: .* (pinned signer)" "$work/debug.txt" || fail "no pinned pass in the debug output"

# an unsigned web setup keeps the token check alone: any full setup with the token runs
for variant in Unsigned SignedB; do
  cp "$work/variants/$variant.exe" "$work/www/Unsigned.exe"
  rm -f "$rec"
  run_expect "unsigned stub, $variant" 7 "$work/web/plain.exe" /hide
  [ -f "$rec" ] || fail "unsigned stub, $variant: the engine did not run"
done
wait_for 10 grep -q "is not pinned to a signer" "$work/debug.txt" || fail "an unpinned download was not logged as such"

kill "$VIEWER_PID" 2>/dev/null
echo PASS
