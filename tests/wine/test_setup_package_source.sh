#!/usr/bin/env bash
# What a setup unpacks is its own file. A program of the user that starts a
# publisher's setup (elevated, through the consent prompt that shows the
# publisher) with /SpanDiskFName1= naming another package, or that copies the
# setup as a spanned restart's Y_ copy, gets the setup's own engine run, never
# the engine of the package it named.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
own=$work/own.txt other=$work/other.txt

make_setup "$work/Own.exe" "$work/own" "/record=$(winpath "$own") /remove-atom"
make_setup "$work/Other.exe" "$work/other" "/record=$(winpath "$other") /remove-atom"
start_viewer "$work/debug.txt"

# case NAME PROGRAM ARGS...: runs PROGRAM and checks that its own engine ran
# and the named package's did not
case_run() {
  local name=$1 prog=$2; shift 2
  rm -f "$own" "$other"
  local rc; rc=$(exit_code "$prog" "$@")
  echo "$name: exit $rc"
  [ -f "$other" ] && fail "$name: the engine of the package named on the command line ran"
  [ -f "$own" ] || fail "$name: the setup's own engine did not run (exit $rc)"
  [ "$rc" = 0 ] || fail "$name: exit code $rc"
}

# a plain setup, the switch anywhere on its command line
case_run "plain setup" "$work/Own.exe" "/SpanDiskFName1=$(winpath "$work/Other.exe")"
case_run "plain setup, quoted, with a span level" "$work/Own.exe" /SpanCdLvl=2 \
  "/SpanDiskFName1=\"$(winpath "$work/Other.exe")\""
grep -q '/SpanDiskFName1= ignored' "$work/debug.txt" || fail "no line says the switch was ignored"

# a copy named and placed as a spanned restart's Y_ copy, of a setup that is
# not spanned: a plain setup, which unpacks itself
yfolder=$(prefix_temp)/SETUP_1_$RANDOM$RANDOM
mkdir -p "$yfolder"
cp "$work/Own.exe" "$yfolder/Y_Own.exe"
case_run "Y_ copy of an unspanned setup" "$yfolder/Y_Own.exe" /SpanCdLvl=2 \
  "/SpanDiskFName1=$(winpath "$work/Other.exe")"
rm -rf "$yfolder"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
