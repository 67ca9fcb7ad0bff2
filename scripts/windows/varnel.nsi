; Installer of the Varnel driver for Windows, built by scripts/package with
; Debian's makensis. Defines given on its command line:
;   VERSION  the driver revision (1.0.1.0)
;   BITS     64 or 32
;   SOURCE   the folder to install (the contents of the zip)
;   OUTFILE  the installer to write
; It installs into Program Files (Program Files (x86) for the 32-bit one),
; registers an uninstaller and does not change PATH: programs find the DLL
; beside their .exe, on PATH, or by its full path (see README.md).
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include x64.nsh

!if ${BITS} == 64
  !define DLL "Varnel_64"
  !define KEY "Varnel_64"
  InstallDir "$PROGRAMFILES64\Varnel"
!else
  !define DLL "Varnel"
  !define KEY "Varnel"
  InstallDir "$PROGRAMFILES32\Varnel"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}"

Name "Varnel IVI-C driver ${VERSION} (${BITS}-bit)"
OutFile "${OUTFILE}"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Varnel IVI-C driver for QVX electronic loads"
VIAddVersionKey "CompanyName" "Pellucor"
VIAddVersionKey "FileDescription" "Varnel IVI-C driver installer (${BITS}-bit)"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
!if ${BITS} == 64
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "The 64-bit Varnel driver needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
!endif
FunctionEnd

Function un.onInit
!if ${BITS} == 64
  SetRegView 64
!endif
FunctionEnd

Section "Varnel"
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Varnel IVI-C driver (${BITS}-bit)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Pellucor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\lib"
  RMDir /r "$INSTDIR\include"
  RMDir /r "$INSTDIR\doc"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
