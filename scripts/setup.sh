#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, quietly and only
# what is missing: compilers, GoogleTest, zlib, the LZMA SDK decoder (lzma-dev)
# and liblzma (the builder's encoder), mingw-w64 for 32-bit Windows,
# Wine 8 with its 32-bit part, Xvfb, and for the web setup scenarios nginx, squid,
# openssl, osslsigncode and python3 (the fault server), and the engine
# scenarios' real installers: nsis (makensis) and wixl (MSI packages). With
# --fuzz also clang and its libFuzzer runtime (libclang-rt-14-dev), for
# scripts/fuzz.sh only. It also makes the de_DE.UTF-8 locale, whose decimal
# comma the number tests need.
set -euo pipefail

need=(cmake g++ make libgtest-dev googletest zlib1g-dev libdeflate-dev libcli11-dev lzma-dev liblzma-dev
      g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev
      wine wine32:i386 wine64 xvfb xauth
      nginx squid openssl osslsigncode python3
      nsis wixl locales)
# the fuzz targets (scripts/fuzz.sh) need clang with its libFuzzer runtime
if [ "${1:-}" = "--fuzz" ]; then need+=(clang libclang-rt-14-dev); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${need[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
install_missing() {
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    $SUDO apt-get update -qq
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! $SUDO apt-get install -y -qq "${missing[@]}" >/tmp/kelpix-apt.log 2>&1; then
    # a package not found usually means stale lists: update once and retry
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq "${missing[@]}" >/tmp/kelpix-apt.log 2>&1 \
      || { cat /tmp/kelpix-apt.log >&2; exit 1; }
  fi
  echo "setup: done" >&2
}
install_missing

# a locale with a decimal comma, for the tests that number texts ignore it
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "setup: making the de_DE.UTF-8 locale" >&2
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/tmp/kelpix-locale.log 2>&1 || { cat /tmp/kelpix-locale.log >&2; exit 1; }
fi
