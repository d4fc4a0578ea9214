; An NSIS uninstaller as a setup engine: NSIS uninstallers copy themselves to
; the temporary folder, start the copy and end at once; the copy does the work.
; Built at test time in two steps: makensis makes an installer whose only job
; is to write the uninstaller, and running that installer writes it:
;   makensis -DTARGET=amd64-unicode -DOUT=MakeUn.exe -DUNOUT=C:\x\Uninst.exe
;            -DRECORD=C:\x\rec.txt -DCHECK=keep.txt -DHOLD_MS=3000 -DCODE=9 nsis_uninstaller.nsi
; The copy waits HOLD_MS, then records whether CHECK still lies in the folder
; the uninstaller was started from ($INSTDIR), and ends with CODE.
Unicode true
Target ${TARGET}
Name "Kelpix NSIS uninstaller test"
OutFile "${OUT}"
RequestExecutionLevel admin
SilentInstall silent
SilentUnInstall silent

Section
  WriteUninstaller "${UNOUT}"
SectionEnd

Section Uninstall
  Push "copy=$EXEPATH"
  Call un.Record
  Sleep ${HOLD_MS}
  IfFileExists "$INSTDIR\${CHECK}" 0 missing
    Push "${CHECK}=present"
    Goto done
  missing:
    Push "${CHECK}=missing"
  done:
  Call un.Record
  SetErrorLevel ${CODE}
SectionEnd

Function un.Record
  Exch $1
  Push $0
  FileOpen $0 "${RECORD}" a
  FileSeek $0 0 END
  FileWrite $0 "$1$\r$\n"
  FileClose $0
  Pop $0
  Pop $1
FunctionEnd
