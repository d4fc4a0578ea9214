#!/bin/sh
# stub_imports.sh OBJDUMP IMAGE: fails when the stub imports a DLL that is not
# a KnownDLL. A setup runs elevated from a folder any program of the user can
# write (Downloads); Windows takes a KnownDLL (and what it imports) from the
# system folder only, but looks for every other static import beside the
# program first, before the program's own code can change the search. So the
# stub's import table names KnownDLLs only, and everything else is loaded at
# run time from the system folder. The list is what Windows 7 and Windows 10
# both have under HKLM\System\CurrentControlSet\Control\Session
# Manager\KnownDLLs.
objdump=$1 image=$2
known=" advapi32.dll clbcatq.dll comdlg32.dll difxapi.dll gdi32.dll imagehlp.dll imm32.dll kernel32.dll msctf.dll \
msvcrt.dll normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll shell32.dll \
shlwapi.dll user32.dll wldap32.dll ws2_32.dll "
names=$("$objdump" -p "$image" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | tr -d '\r') || exit 1
[ -n "$names" ] || { echo "no import table read from $image" >&2; exit 1; }
bad=0
for n in $names; do
  case "$known" in
    *" $n "*) echo "imports $n (KnownDLL)" ;;
    *) echo "imports $n: not a KnownDLL, load it at run time from the system folder" >&2; bad=1 ;;
  esac
done
exit $bad
