; The installer a Windows user runs: a per-user install that needs no
; administrator rights, into the user's own programs folder, with a Start
; menu entry whose working folder is the user's Documents (the program reads
; musor.txt from its current folder), and an uninstaller that Windows lists
; under Apps. Both run silently with /S.
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=X.Y.Z -DSTAGE=FOLDER -DOUTFILE=SETUP.exe
;            [-DICON=PROGRAM.ico] musor.nsi
;
; STAGE holds the files to install, as the portable zip has them.

Unicode true
; The program is 64-bit; so are the installer and the uninstaller.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
; Installed files are dated by their install, and the installer is the same
; whenever its files were laid out.
SetDateSave off

!include MUI2.nsh
!include FileFunc.nsh

!define Title "Műsor"
!define Publisher "The Műsor team"
!define UninstallKeys "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UninstallKey "${UninstallKeys}\musor"

Name "${Title}"
BrandingText "${Title} ${VERSION}"
OutFile "${OUTFILE}"
; The user's own programs folder (FOLDERID_UserProgramFiles); a reinstall
; goes where the last one went.
InstallDir "$LOCALAPPDATA\Programs\musor"
InstallDirRegKey HKCU "${UninstallKey}" "InstallLocation"

!ifdef ICON
    !define MUI_ICON "${ICON}"
    !define MUI_UNICON "${ICON}"
!endif

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for a system that has neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Hungarian"

; Windows wants four numbers here.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${Title}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${Title} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${Publisher}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "MIT License"

Section
    SetOutPath "$INSTDIR"
    File "${STAGE}/musor.exe"
    File "${STAGE}/musor.txt"
    File "${STAGE}/README.txt"
    File "${STAGE}/LICENSE.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; A shortcut's working folder is the output folder at its making.
    SetOutPath "$DOCUMENTS"
    CreateShortcut "$SMPROGRAMS\${Title}.lnk" "$INSTDIR\musor.exe"

    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegStr HKCU "${UninstallKey}" "DisplayName" "${Title}"
    WriteRegStr HKCU "${UninstallKey}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UninstallKey}" "Publisher" "${Publisher}"
    WriteRegStr HKCU "${UninstallKey}" "DisplayIcon" "$INSTDIR\musor.exe"
    WriteRegStr HKCU "${UninstallKey}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UninstallKey}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UninstallKey}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UninstallKey}" "EstimatedSize" $0
    WriteRegDWORD HKCU "${UninstallKey}" "NoModify" 1
    WriteRegDWORD HKCU "${UninstallKey}" "NoRepair" 1
SectionEnd

; Only what the install put there goes: a file of the user's in the install
; folder keeps it, and so the folder itself. The user's Programs folder and
; the Uninstall key, which a new user's profile lacks until an install like
; this one makes them, go as well when nothing else is left in them.
Section "Uninstall"
    Delete "$SMPROGRAMS\${Title}.lnk"
    Delete "$INSTDIR\musor.exe"
    Delete "$INSTDIR\musor.txt"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$LOCALAPPDATA\Programs"
    DeleteRegKey HKCU "${UninstallKey}"
    DeleteRegKey /ifempty HKCU "${UninstallKeys}"
SectionEnd
