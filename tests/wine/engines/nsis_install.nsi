; A plain NSIS installer for the engine scenarios and the bench, built with
; makensis at test time:
;   makensis -DTARGET=amd64-unicode -DOUT=Setup.exe -DPAYLOAD=file [-DAPP=app.exe -DAPPARGS="..."] nsis_install.nsi
; It installs PAYLOAD into its folder (/D= or Program Files\KelpixNsis) and,
; with APP, installs that program too and starts it from the installed folder
; without waiting for it, as installers that launch their product at the end do.
Unicode true
Target ${TARGET}
Name "Kelpix NSIS test"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES\KelpixNsis"
RequestExecutionLevel admin
SilentInstall silent
SetCompressor zlib

Section
  SetOutPath "$INSTDIR"
  File "/oname=payload.txt" "${PAYLOAD}"
!ifdef APP
  File "/oname=app.exe" "${APP}"
  Exec '"$INSTDIR\app.exe" ${APPARGS}'
!endif
SectionEnd
