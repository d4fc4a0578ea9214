#!/usr/bin/env bash
# A web setup over HTTPS: nginx with a certificate of a certificate authority
# the test makes. Untrusted, the download is refused (the certificate is
# checked); with the authority trusted by the test's Wine prefix, the setup
# downloads and runs. The authority is removed from the prefix afterwards.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
source "$(dirname "$0")/web_lib.sh"
web_workdir

pki=$work/pki
mkdir -p "$work/www" "$work/web" "$work/files"
make_test_pki "$pki"

rec=$work/rec.txt
echo "payload" >"$work/files/readme.txt"
make_full_setup "$work/www/Full.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken
start_nginx "$work/www" "$pki/srv.pem" "$pki/srv.key"
url=https://localhost:$NGINX_PORT
make_web_setup "$work/web/Secure.exe" "$url" "$work/www/Full.exe"
start_viewer "$work/debug.txt"

# --- the authority is not trusted: the certificate check refuses the server ---------------
run_with_box untrusted "$work/box.txt" "$work/web/Secure.exe"
grep -qF "Unable to open Internet Connection: $url/Full.exe" "$work/box.txt" || fail "untrusted: $(cat "$work/box.txt")"
run_expect untrusted-hidden 1612 "$work/web/Secure.exe" /hide
# a certificate error, not a failed connection: 12045 ERROR_INTERNET_INVALID_CA, or
# 12057 ERROR_INTERNET_SEC_CERT_REV_FAILED (Wine looks at revocation first)
grep -Eq "InternetOpenUrl failed: 120(45|57) " "$work/debug.txt" || fail "untrusted: not refused for its certificate"
[ ! -f "$rec" ] && [ -z "$(temp_leftovers Full.exe)" ] || fail "untrusted: something ran or was left"

# --- trusted by this prefix: downloads over TLS and runs --------------------------------------
"$WINE" "$build/kcertstore.exe" add "$(winpath "$pki/ca.der")" || fail "could not trust the test authority"
WEB_TRAP_EXTRA="\"\$WINE\" \"\$build/kcertstore.exe\" remove \"\$(winpath \"\$pki/ca.der\")\" >/dev/null 2>&1"
run_expect https 7 "$work/web/Secure.exe" /hide
[ -f "$rec" ] || fail "https: the engine did not run"
[ -z "$(temp_leftovers Full.exe)" ] || fail "https: download left behind"
grep -q 'Web setup runs .*KWS_[0-9]*.FullSetup.exe (downloaded)' "$work/debug.txt" || fail "https: no download noted"

# --- the address 127.0.0.1, which the certificate does not name: refused even when trusted ---
rm -f "$rec"
make_web_setup "$work/web/Name.exe" "https://127.0.0.1:$NGINX_PORT" "$work/www/Full.exe"
run_expect wrong-name 1612 "$work/web/Name.exe" /hide
[ ! -f "$rec" ] || fail "wrong name: the engine ran"
# 12038: ERROR_INTERNET_SEC_CERT_CN_INVALID
grep -q "InternetOpenUrl failed: 12038 " "$work/debug.txt" || fail "wrong name: not refused for the name"

"$WINE" "$build/kcertstore.exe" remove "$(winpath "$pki/ca.der")" || fail "could not remove the test authority"
WEB_TRAP_EXTRA=""
kill "$VIEWER_PID" 2>/dev/null
echo PASS
