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
;
; Both touch only what is theirs. The Uninstall key records the SHA-256 of
; each file the install put in place, how many folders it made and whether
; it made the Uninstall key itself. A file is ours while it has its recorded
; digest; any other is the user's and stays. A size and a time would take a
; copied or restored file for ours; NSIS has no digest, Windows' CNG has.
;
; A musor.txt, README.txt or LICENSE.txt of the user's in the folder stays,
; and the install goes on without its own. Beside a musor.exe, uninstall.exe
; or Start menu entry not of ours it does not go: Apps and the Start menu
; would start them. Nor into a second folder: Apps lists one entry.
;
; A program that holds a file of ours (the program running from the folder)
; stops both before they change anything: interactively they offer to try
; again, silently (/S) they exit with status 2. An install that fails
; halfway removes all of ours, an earlier install's too, so that no half
; install stays listed in Apps.
;
; uninstall.exe /S ends at once with 0 while its copy in %TEMP% does the
; work, so that it can remove itself. With _?=FOLDER it works in place and
; ends with the work's status, but cannot remove itself.

Unicode true
; A signed release (SIGN, a command that signs the file it is given in
; place): the uninstaller is signed before it is packed into the installer,
; and the installer once written.
!ifdef SIGN
!uninstfinalize '"${SIGN}" "%1"' = 0
!finalize '"${SIGN}" "%1"' = 0
!endif
; The program is 64-bit; so are the installer and the uninstaller.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
; Installed files are dated by their install, and the installer is the same
; whenever its files were laid out.
SetDateSave off
; A file that cannot be written sets the error flag, which the install
; answers by undoing itself. With the default, a silent install would go on
; without the file.
SetOverwrite try

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define Title "Műsor"
!define Publisher "The musor authors"
!define UninstallKeys "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UninstallKey "${UninstallKeys}\musor"
!define Shortcut "$SMPROGRAMS\${Title}.lnk"
; Exit status when the install or uninstall stops without changing anything
; or after undoing what it did.
!define Stopped 2

Name "${Title}"
BrandingText "${Title} ${VERSION}"
OutFile "${OUTFILE}"
; The user's own programs folder (FOLDERID_UserProgramFiles); a reinstall
; goes where the last one went.
InstallDir "$LOCALAPPDATA\Programs\musor"
InstallDirRegKey HKCU "${UninstallKey}" "InstallLocation"

; The file or folder a message is about.
Var Subject
; Why the install cannot go into $INSTDIR, or "".
Var Refusal
; Whether the install puts its own sample, README and licence in place (1),
; or keeps the user's file of that name (0).
Var PutSample
Var PutReadme
Var PutLicence
; How many of $INSTDIR and its parents the install made, and whether it made
; the Uninstall key above its own (1).
Var MadeFolders
Var MadeKeys
; The installed files' size, for Apps.
Var Size
; A file of ours the uninstall could not remove, or "".
Var Left

!ifdef ICON
    !define MUI_ICON "${ICON}"
    !define MUI_UNICON "${ICON}"
!endif

!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for a system that has neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Hungarian"

LangString InstalledElsewhere ${LANG_ENGLISH} \
    "${Title} is installed in $Subject already. Install it there again, or uninstall it first."
LangString InstalledElsewhere ${LANG_HUNGARIAN} \
    "A ${Title} már telepítve van ide: $Subject. Telepítse újra oda, vagy előbb távolítsa el."
LangString NotOurs ${LANG_ENGLISH} \
    "Setup did not put this file there, and so does not replace it: $Subject. Choose another folder, or move the file away."
LangString NotOurs ${LANG_HUNGARIAN} \
    "Ezt a fájlt nem a telepítő tette oda, ezért nem írja felül: $Subject. Válasszon másik mappát, vagy tegye máshová a fájlt."
LangString InUse ${LANG_ENGLISH} \
    "${Title} is running from $INSTDIR, or another program holds $Subject. Close it and try again."
LangString InUse ${LANG_HUNGARIAN} \
    "A ${Title} fut innen: $INSTDIR, vagy egy másik program használja ezt: $Subject. Zárja be, és próbálja újra."
LangString NotInstalled ${LANG_ENGLISH} \
    "Setup could not write $Subject. It removed all of ${Title} again; your own files are as they were."
LangString NotInstalled ${LANG_HUNGARIAN} \
    "A telepítő nem tudta írni ezt: $Subject. A ${Title} minden fájlját eltávolította újra; az Ön fájljai változatlanok."
LangString NotInstalledHere ${LANG_ENGLISH} "${Title} is not installed in $INSTDIR."
LangString NotInstalledHere ${LANG_HUNGARIAN} "A ${Title} nincs ide telepítve: $INSTDIR."
LangString NotRemoved ${LANG_ENGLISH} \
    "$Subject could not be removed. ${Title} stays in Apps: close what holds the file and uninstall again."
LangString NotRemoved ${LANG_HUNGARIAN} \
    "Ezt nem sikerült eltávolítani: $Subject. A ${Title} az alkalmazások között marad: zárja be, ami a fájlt használja, és távolítsa el újra."

; Windows wants four numbers here.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${Title}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${Title} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${Publisher}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "MIT License"

; The functions both the installer and the uninstaller call; un is "" or "un.".
!macro SharedFunctions un
    ; The SHA-256 of the file named on the stack, in hex, or "" when it
    ; cannot be read (a folder, say).
    Function ${un}Sha256
        Exch $0
        Push $1
        Push $2
        Push $3
        Push $4
        Push $5
        Push $6
        StrCpy $6 ""
        System::Call 'kernel32::CreateFileW(w r0, i 0x80000000, i 7, p 0, i 3, i 0x08000000, p 0) p.r1'
        ${If} $1 P<> -1
            System::Call 'bcrypt::BCryptOpenAlgorithmProvider(*p .r2, w "SHA256", p 0, i 0) i.r5'
            ${If} $5 = 0
                System::Call 'bcrypt::BCryptCreateHash(p r2, *p .r3, p 0, i 0, p 0, i 0, i 0) i.r5'
                ${If} $5 = 0
                    System::Alloc 1048576
                    Pop $4
                    ${Do}
                        System::Call 'kernel32::ReadFile(p r1, p r4, i 1048576, *i .r0, p 0) i.r5'
                        ${If} $5 = 0
                            ; A read that fails leaves no digest to compare.
                            StrCpy $5 1
                            ${Break}
                        ${ElseIf} $0 = 0
                            System::Call 'bcrypt::BCryptFinishHash(p r3, p r4, i 32, i 0) i.r5'
                            ${Break}
                        ${EndIf}
                        System::Call 'bcrypt::BCryptHashData(p r3, p r4, i r0, i 0) i.r5'
                    ${LoopUntil} $5 <> 0
                    ${If} $5 = 0
                        ; CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF
                        System::Call 'crypt32::CryptBinaryToStringW(p r4, i 32, i 0x4000000c, w .r6, *i 65) i.r5'
                        ${IfThen} $5 = 0 ${|} StrCpy $6 "" ${|}
                    ${EndIf}
                    System::Free $4
                    System::Call 'bcrypt::BCryptDestroyHash(p r3)'
                ${EndIf}
                System::Call 'bcrypt::BCryptCloseAlgorithmProvider(p r2, i 0)'
            ${EndIf}
            System::Call 'kernel32::CloseHandle(p r1)'
        ${EndIf}
        StrCpy $0 $6
        Pop $6
        Pop $5
        Pop $4
        Pop $3
        Pop $2
        Pop $1
        Exch $0
    FunctionEnd

    ; 1 when the file of $INSTDIR named on the stack is the one an install
    ; of ours put there, unchanged; else 0.
    Function ${un}Ours
        Exch $0
        Push $1
        Push $2
        StrCpy $1 0
        ReadRegStr $2 HKCU "${UninstallKey}" "InstallLocation"
        ${If} $2 != ""
        ${AndIf} $2 == $INSTDIR
            ReadRegStr $2 HKCU "${UninstallKey}" "SHA256 $0"
            ${If} $2 != ""
                Push "$INSTDIR\$0"
                Call ${un}Sha256
                Pop $0
                ${IfThen} $0 == $2 ${|} StrCpy $1 1 ${|}
            ${EndIf}
        ${EndIf}
        StrCpy $0 $1
        Pop $2
        Pop $1
        Exch $0
    FunctionEnd

    ; 1 when another program holds the file named on the stack so that it
    ; could be neither replaced nor removed; else 0. A running program's
    ; file cannot be opened for writing, on Windows as under Wine; renaming
    ; it would succeed on both, and tell nothing. Write and delete access
    ; with every sharing allowed fail just when another program's handle
    ; forbids one of them.
    Function ${un}InUse
        Exch $0
        Push $1
        System::Call 'kernel32::CreateFileW(w r0, i 0x40010000, i 7, p 0, i 3, i 0, p 0) p.r1 ?e'
        Pop $0
        ${If} $1 P<> -1
            System::Call 'kernel32::CloseHandle(p r1)'
            StrCpy $0 0
        ${ElseIf} $0 = 32 ; ERROR_SHARING_VIOLATION
        ${OrIf} $0 = 33 ; ERROR_LOCK_VIOLATION
            StrCpy $0 1
        ${Else}
            StrCpy $0 0
        ${EndIf}
        Pop $1
        Exch $0
    FunctionEnd

    ; Waits until no other program holds a file of ours in $INSTDIR, asking
    ; the user to close it; 1 on the stack when none does, 0 when the user
    ; cancelled or the run is silent.
    Function ${un}WaitUntilFree
        Push $0
    again:
        StrCpy $Subject ""
        !insertmacro InUseIfOurs "${un}" musor.exe
        !insertmacro InUseIfOurs "${un}" musor.txt
        !insertmacro InUseIfOurs "${un}" README.txt
        !insertmacro InUseIfOurs "${un}" LICENSE.txt
        !insertmacro InUseIfOurs "${un}" uninstall.exe
        StrCpy $0 1
        ${If} $Subject != ""
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(InUse)" /SD IDCANCEL IDRETRY again
            StrCpy $0 0
        ${EndIf}
        Exch $0
    FunctionEnd

    ; Removes, from $INSTDIR up, as many folders as the stack says the
    ; install made, each only when it is empty.
    Function ${un}RemoveMadeFolders
        Exch $0
        Push $1
        StrCpy $1 $INSTDIR
        ${DoWhile} $0 > 0
            RMDir $1
            ${GetParent} $1 $1
            IntOp $0 $0 - 1
        ${Loop}
        Pop $1
        Pop $0
    FunctionEnd
!macroend

; Sets $Subject to $INSTDIR\NAME when that is a file of ours that another
; program holds, unless $Subject names one already.
!macro InUseIfOurs un name
    ${If} $Subject == ""
        Push "${name}"
        Call ${un}Ours
        Pop $0
        ${If} $0 = 1
            Push "$INSTDIR\${name}"
            Call ${un}InUse
            Pop $0
            ${IfThen} $0 = 1 ${|} StrCpy $Subject "$INSTDIR\${name}" ${|}
        ${EndIf}
    ${EndIf}
!macroend

!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

; Sets $Refusal when PATH exists and is not ours: OURS is 1 when it is.
!macro RefuseIfNotOurs path ours
    ${If} $Refusal == ""
    ${AndIf} ${FileExists} "${path}"
    ${AndIf} ${ours} <> 1
        StrCpy $Subject "${path}"
        StrCpy $Refusal "$(NotOurs)"
    ${EndIf}
!macroend

; Sets $Refusal to why the install cannot go into $INSTDIR, or to "".
Function CheckFolder
    Push $0
    StrCpy $Refusal ""
    ReadRegStr $Subject HKCU "${UninstallKey}" "InstallLocation"
    ${If} $Subject != ""
    ${AndIf} $Subject != $INSTDIR
    ${AndIf} ${FileExists} "$Subject\uninstall.exe"
        StrCpy $Refusal "$(InstalledElsewhere)"
    ${EndIf}
    Push musor.exe
    Call Ours
    Pop $0
    !insertmacro RefuseIfNotOurs "$INSTDIR\musor.exe" $0
    Push uninstall.exe
    Call Ours
    Pop $0
    !insertmacro RefuseIfNotOurs "$INSTDIR\uninstall.exe" $0
    ; The Start menu entry is ours when an install of ours is recorded.
    ReadRegStr $0 HKCU "${UninstallKey}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $0 1
    ${EndIf}
    !insertmacro RefuseIfNotOurs "${Shortcut}" $0
    Pop $0
FunctionEnd

; Sets VAR to 1 when the install is to put its own NAME into $INSTDIR: there
; is none there yet, or the one there is ours.
!macro PutUnlessTheUsers name var
    StrCpy ${var} 1
    ${If} ${FileExists} "$INSTDIR\${name}"
        Push "${name}"
        Call Ours
        Pop ${var}
    ${EndIf}
!macroend

; Puts the staged NAME into $INSTDIR.
!macro Put name
    ClearErrors
    File "${STAGE}/${name}"
    ${If} ${Errors}
        StrCpy $Subject "$INSTDIR\${name}"
        Goto failed
    ${EndIf}
!macroend

; Records the digest of $INSTDIR\NAME and counts its size.
!macro Record name
    StrCpy $Subject "$INSTDIR\${name}"
    Push $Subject
    Call Sha256
    Pop $0
    ${IfThen} $0 == "" ${|} Goto failed ${|}
    WriteRegStr HKCU "${UninstallKey}" "SHA256 ${name}" $0
    FileOpen $0 $Subject r
    FileSeek $0 0 END $1
    FileClose $0
    IntOp $Size $Size + $1
!macroend

Function .onInit
    Call WaitUntilFree
    Pop $0
    ${If} $0 = 0
        SetErrorLevel ${Stopped}
        Quit
    ${EndIf}
FunctionEnd

Function DirectoryLeave
    Call CheckFolder
    ${If} $Refusal != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "$Refusal"
        Abort
    ${EndIf}
FunctionEnd

Section
    ; Nothing changes before these, which a silent install meets here first.
    Call CheckFolder
    ${If} $Refusal != ""
        MessageBox MB_OK|MB_ICONSTOP "$Refusal" /SD IDOK
        SetErrorLevel ${Stopped}
        Abort
    ${EndIf}
    Call WaitUntilFree
    Pop $0
    ${If} $0 = 0
        SetErrorLevel ${Stopped}
        Abort
    ${EndIf}
    !insertmacro PutUnlessTheUsers musor.txt $PutSample
    !insertmacro PutUnlessTheUsers README.txt $PutReadme
    !insertmacro PutUnlessTheUsers LICENSE.txt $PutLicence

    ; What an earlier install here made is this one's to remove as well.
    StrCpy $MadeFolders 0
    StrCpy $0 $INSTDIR
    ${Do}
        ${If} $0 == ""
        ${OrIf} ${FileExists} "$0\*.*"
            ${Break}
        ${EndIf}
        IntOp $MadeFolders $MadeFolders + 1
        ${GetParent} $0 $0
    ${Loop}
    ReadRegStr $0 HKCU "${UninstallKey}" "InstallLocation"
    ${If} $0 == $INSTDIR
        ReadRegDWORD $0 HKCU "${UninstallKey}" "MadeFolders"
        ${IfThen} $0 > $MadeFolders ${|} StrCpy $MadeFolders $0 ${|}
    ${EndIf}
    ClearErrors
    EnumRegKey $0 HKCU "${UninstallKeys}" 0
    ${If} ${Errors}
        StrCpy $MadeKeys 1
    ${Else}
        ReadRegDWORD $MadeKeys HKCU "${UninstallKey}" "MadeUninstallKey"
        IntOp $MadeKeys $MadeKeys + 0
    ${EndIf}

    StrCpy $Subject "$INSTDIR"
    CreateDirectory "$INSTDIR"
    ${IfNot} ${FileExists} "$INSTDIR\*.*"
        Goto failed
    ${EndIf}
    SetOutPath "$INSTDIR"
    !insertmacro Put musor.exe
    ${If} $PutSample = 1
        !insertmacro Put musor.txt
    ${EndIf}
    ${If} $PutReadme = 1
        !insertmacro Put README.txt
    ${EndIf}
    ${If} $PutLicence = 1
        !insertmacro Put LICENSE.txt
    ${EndIf}
    StrCpy $Subject "$INSTDIR\uninstall.exe"
    ClearErrors
    WriteUninstaller "$INSTDIR\uninstall.exe"
    IfErrors failed

    ; A shortcut's working folder is the output folder at its making.
    SetOutPath "$DOCUMENTS"
    StrCpy $Subject "${Shortcut}"
    ClearErrors
    CreateShortcut "${Shortcut}" "$INSTDIR\musor.exe"
    IfErrors failed

    ; The earlier record goes: a file of it the user changed is the user's.
    DeleteRegKey HKCU "${UninstallKey}"
    StrCpy $Size 0
    !insertmacro Record musor.exe
    ${If} $PutSample = 1
        !insertmacro Record musor.txt
    ${EndIf}
    ${If} $PutReadme = 1
        !insertmacro Record README.txt
    ${EndIf}
    ${If} $PutLicence = 1
        !insertmacro Record LICENSE.txt
    ${EndIf}
    !insertmacro Record uninstall.exe
    IntOp $Size $Size / 1024
    StrCpy $Subject "HKEY_CURRENT_USER\${UninstallKey}"
    ClearErrors
    WriteRegDWORD HKCU "${UninstallKey}" "MadeFolders" $MadeFolders
    WriteRegDWORD HKCU "${UninstallKey}" "MadeUninstallKey" $MadeKeys
    WriteRegStr HKCU "${UninstallKey}" "DisplayName" "${Title}"
    WriteRegStr HKCU "${UninstallKey}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UninstallKey}" "Publisher" "${Publisher}"
    WriteRegStr HKCU "${UninstallKey}" "DisplayIcon" "$INSTDIR\musor.exe"
    WriteRegStr HKCU "${UninstallKey}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UninstallKey}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UninstallKey}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UninstallKey}" "EstimatedSize" $Size
    WriteRegDWORD HKCU "${UninstallKey}" "NoModify" 1
    WriteRegDWORD HKCU "${UninstallKey}" "NoRepair" 1
    IfErrors failed
    Return

failed:
    ; All of ours goes: what this install put or was to put in place, which
    ; was either not there or an earlier install's, unchanged.
    Delete "${Shortcut}"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$INSTDIR\musor.exe"
    ${IfThen} $PutSample = 1 ${|} Delete "$INSTDIR\musor.txt" ${|}
    ${IfThen} $PutReadme = 1 ${|} Delete "$INSTDIR\README.txt" ${|}
    ${IfThen} $PutLicence = 1 ${|} Delete "$INSTDIR\LICENSE.txt" ${|}
    SetOutPath "$TEMP"
    Push $MadeFolders
    Call RemoveMadeFolders
    DeleteRegKey HKCU "${UninstallKey}"
    ${If} $MadeKeys = 1
        DeleteRegKey /ifempty HKCU "${UninstallKeys}"
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "$(NotInstalled)" /SD IDOK
    SetErrorLevel ${Stopped}
    Abort
SectionEnd

; Removes $INSTDIR\NAME when it is ours; sets $Left to it when it stays.
!macro RemoveIfOurs name
    Push "${name}"
    Call un.Ours
    Pop $0
    ${If} $0 = 1
        Delete "$INSTDIR\${name}"
        ${IfThen} ${FileExists} "$INSTDIR\${name}" ${|} StrCpy $Left "$INSTDIR\${name}" ${|}
    ${EndIf}
!macroend

; The record read here is of the install in this folder; an uninstaller
; copied elsewhere, or left from an install that is gone, removes nothing.
Function un.onInit
    ReadRegStr $0 HKCU "${UninstallKey}" "InstallLocation"
    ${If} $0 == ""
    ${OrIf} $0 != $INSTDIR
        MessageBox MB_OK|MB_ICONSTOP "$(NotInstalledHere)" /SD IDOK
        SetErrorLevel ${Stopped}
        Quit
    ${EndIf}
    Call un.WaitUntilFree
    Pop $0
    ${If} $0 = 0
        SetErrorLevel ${Stopped}
        Quit
    ${EndIf}
FunctionEnd

; A file that cannot be removed keeps the uninstaller, the Start menu entry
; and the Apps entry, so that the user can finish the uninstall later.
Section "Uninstall"
    Call un.WaitUntilFree
    Pop $0
    ${If} $0 = 0
        SetErrorLevel ${Stopped}
        Abort
    ${EndIf}
    StrCpy $Left ""
    !insertmacro RemoveIfOurs musor.exe
    !insertmacro RemoveIfOurs musor.txt
    !insertmacro RemoveIfOurs README.txt
    !insertmacro RemoveIfOurs LICENSE.txt
    ${If} $Left != ""
        StrCpy $Subject $Left
        MessageBox MB_OK|MB_ICONSTOP "$(NotRemoved)" /SD IDOK
        SetErrorLevel ${Stopped}
        Abort
    ${EndIf}
    Delete "${Shortcut}"
    !insertmacro RemoveIfOurs uninstall.exe
    ReadRegDWORD $1 HKCU "${UninstallKey}" "MadeFolders"
    ReadRegDWORD $2 HKCU "${UninstallKey}" "MadeUninstallKey"
    Push $1
    Call un.RemoveMadeFolders
    DeleteRegKey HKCU "${UninstallKey}"
    ${If} $2 = 1
        DeleteRegKey /ifempty HKCU "${UninstallKeys}"
    ${EndIf}
SectionEnd
