; The NSIS installer the solid-package benchmark compares with: the files of
; a folder, compressed as most NSIS setups are (solid LZMA, NSIS's default
; dictionary), installed silently into the folder given with /D=.
;   makensis -DTARGET=amd64-unicode -DOUT=Setup.exe -DFILES=/path/to/folder nsis_solid.nsi
Unicode true
Target ${TARGET}
Name "Kelpix solid benchmark"
OutFile "${OUT}"
InstallDir "$TEMP\kelpix-nsis-solid"
RequestExecutionLevel user
SilentInstall silent
SetCompressor /SOLID lzma

Section
  SetOutPath "$INSTDIR"
  File /r "${FILES}/*.*"
SectionEnd
