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
; each file the install put in place, the outermost folder it made and
; whether it made the Uninstall key itself. A file is ours while it has its
; recorded digest; any other is the user's and stays. A size and a time
; would take a copied or restored file for ours; NSIS has no digest,
; Windows' CNG has. A musor.txt, README.txt or LICENSE.txt of the user's in
; the folder stays, and the install goes on without its own. Beside a
; musor.exe, uninstall.exe or Start menu entry not of ours it does not go:
; Apps and the Start menu would start them. Nor into a second folder: Apps
; lists one entry.
;
; A file of ours is judged and changed through one handle, opened for
; deletion with only reading shared: while it is open no other program can
; write, rename or remove it, so the file judged is the file changed. A file
; that cannot be removed (the program runs from it) stops either before it
; changes anything: interactively they offer to try again, silently (/S)
; they exit with status 2, as they do when another setup or uninstall runs.
;
; An install moves an earlier install's files aside and removes them once
; its own are in place and recorded. One that fails removes what it wrote,
; puts the earlier files back and leaves the earlier record as it was.
;
; The uninstall runs in place (the Apps entry's commands name the folder
; with _?=), so that its exit status is its work's: 0 when all of ours is
; gone, 2 when nothing changed. Its own file, which a running program's
; cannot be removed, it moves out of the folder into %TEMP%.

Unicode true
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

; The files of an install, each with its number and with whether a file of
; the user's of its name keeps the install's own out (1) or the install
; from the folder (0). DO is a macro of (number, name, kept).
!macro EachFile do
    !insertmacro ${do} 0 musor.exe 0
    !insertmacro ${do} 1 musor.txt 1
    !insertmacro ${do} 2 README.txt 1
    !insertmacro ${do} 3 LICENSE.txt 1
    !insertmacro ${do} 4 uninstall.exe 0
!macroend

; Per file: the handle it is judged and changed through (0 when none), its
; attributes before it was marked for removal, whether the install puts it
; in place and whether this run wrote it.
!macro FileVars i name kept
    Var Handle${i}
    Var Attributes${i}
    Var Put${i}
    Var Wrote${i}
    Var Sum${i}
!macroend
!insertmacro EachFile FileVars

Name "${Title}"
BrandingText "${Title} ${VERSION}"
OutFile "${OUTFILE}"
; The user's own programs folder (FOLDERID_UserProgramFiles); a reinstall
; goes where the last one went.
InstallDir "$LOCALAPPDATA\Programs\musor"
InstallDirRegKey HKCU "${UninstallKey}" "InstallLocation"

; The file or folder a message is about.
Var Subject
; Why the install or uninstall cannot go on, or "".
Var Refusal
; The outermost folder the install made, or "", and whether it made the
; Uninstall key above its own (1).
Var MadeFolder
Var MadeKeys
; The earlier install's Start menu entry while moved aside, or "", and
; whether this run made one (1).
Var OldShortcut
Var NewShortcut
; Where the uninstaller moved its own file to, or "".
Var Moved
; Scratch registers of the functions below: a file's path, its recorded
; digest, its handle, its state, and two more.
Var Path
Var Digest
Var Handle
Var State
Var A
Var B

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
LangString Unrecorded ${LANG_ENGLISH} \
    "${Title} is installed in $Subject by an earlier setup, which did not record which files are its own. Uninstall it in Apps first, then run this setup again."
LangString Unrecorded ${LANG_HUNGARIAN} \
    "A ${Title} egy korábbi telepítővel van telepítve ide: $Subject, amely nem jegyezte fel, mely fájlok az övéi. Előbb távolítsa el az alkalmazások között, majd futtassa újra ezt a telepítőt."
LangString InUse ${LANG_ENGLISH} \
    "${Title} is running from $INSTDIR, or another program holds $Subject. Close it and try again."
LangString InUse ${LANG_HUNGARIAN} \
    "A ${Title} fut innen: $INSTDIR, vagy egy másik program használja ezt: $Subject. Zárja be, és próbálja újra."
LangString Busy ${LANG_ENGLISH} \
    "Another setup or uninstall of ${Title} is running. Let it finish, then try again."
LangString Busy ${LANG_HUNGARIAN} \
    "A ${Title} egy másik telepítője vagy eltávolítója fut. Várja meg, amíg befejeződik, és próbálja újra."
LangString NotInstalled ${LANG_ENGLISH} \
    "Setup could not write $Subject. It removed what it wrote and left what was there before as it was."
LangString NotInstalled ${LANG_HUNGARIAN} \
    "A telepítő nem tudta írni ezt: $Subject. Eltávolította, amit írt, és ami előtte ott volt, változatlanul hagyta."
LangString Stayed ${LANG_ENGLISH} \
    "$Subject could not be removed: close the program that holds it and remove it."
LangString Stayed ${LANG_HUNGARIAN} \
    "Ezt nem sikerült eltávolítani: $Subject. Zárja be a programot, amely használja, és távolítsa el."
LangString NotInstalledHere ${LANG_ENGLISH} "${Title} is not installed in $INSTDIR."
LangString NotInstalledHere ${LANG_HUNGARIAN} "A ${Title} nincs ide telepítve: $INSTDIR."
LangString NotRemoved ${LANG_ENGLISH} \
    "$Subject could not be removed, and so nothing was. ${Title} stays in Apps: close what holds the file and uninstall again."
LangString NotRemoved ${LANG_HUNGARIAN} \
    "Ezt nem sikerült eltávolítani: $Subject, ezért semmit sem távolított el. A ${Title} az alkalmazások között marad: zárja be, ami a fájlt használja, és távolítsa el újra."

; Windows wants four numbers here.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${Title}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${Title} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${Publisher}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "MIT License"

; Marks the file of handle $Handle for removal when its handle closes (ON
; 1) or no longer (0); $State is 1 when done. A read-only file is made
; writable first, as NSIS's own Delete does, and given back its attributes,
; $A, when unmarked.
!macro Mark un on
    Push ${on}
    Call ${un}Mark
!macroend

; The functions both the installer and the uninstaller call; un is "" or "un.".
!macro SharedFunctions un
    ; $A: the SHA-256 of what handle $Handle reads from its start, in hex,
    ; or "" when it cannot be read.
    Function ${un}Sha256
        Push $0
        Push $1
        Push $2
        Push $3
        Push $4
        StrCpy $A ""
        System::Call 'kernel32::SetFilePointerEx(p $Handle, l 0, p 0, i 0)'
        System::Call 'bcrypt::BCryptOpenAlgorithmProvider(*p .r1, w "SHA256", p 0, i 0) i.r4'
        ${If} $4 = 0
            System::Call 'bcrypt::BCryptCreateHash(p r1, *p .r2, p 0, i 0, p 0, i 0, i 0) i.r4'
            ${If} $4 = 0
                System::Alloc 1048576
                Pop $3
                ${Do}
                    System::Call 'kernel32::ReadFile(p $Handle, p r3, i 1048576, *i .r0, p 0) i.r4'
                    ${If} $4 = 0
                        ; A read that fails leaves no digest to compare.
                        StrCpy $4 1
                        ${Break}
                    ${ElseIf} $0 = 0
                        System::Call 'bcrypt::BCryptFinishHash(p r2, p r3, i 32, i 0) i.r4'
                        ${Break}
                    ${EndIf}
                    System::Call 'bcrypt::BCryptHashData(p r2, p r3, i r0, i 0) i.r4'
                ${LoopUntil} $4 <> 0
                ${If} $4 = 0
                    ; CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF
                    System::Call 'crypt32::CryptBinaryToStringW(p r3, i 32, i 0x4000000c, w .s, *i 65) i.r4'
                    Pop $A
                    ${IfThen} $4 = 0 ${|} StrCpy $A "" ${|}
                ${EndIf}
                System::Free $3
                System::Call 'bcrypt::BCryptDestroyHash(p r2)'
            ${EndIf}
            System::Call 'bcrypt::BCryptCloseAlgorithmProvider(p r1, i 0)'
        ${EndIf}
        Pop $4
        Pop $3
        Pop $2
        Pop $1
        Pop $0
    FunctionEnd

    ; Opens the file $Path for removal, with only reading shared, and judges
    ; it by $Digest, the digest its record gives it ("" when none, "*" for
    ; one this run wrote). $State: 0 no such file; 1 ours, its handle in
    ; $Handle; 2 ours, but another program holds it; 3 not ours.
    Function ${un}Claim
        Push $0
        StrCpy $0 $Path
        ; DELETE | GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ
        System::Call 'kernel32::CreateFileW(w r0, i 0x80010100, i 1, p 0, i 3, i 0, p 0) p.s ?e'
        Pop $State
        Pop $Handle
        Pop $0
        ${If} $Handle P= -1
            StrCpy $Handle 0
            ${If} $State = 2 ; ERROR_FILE_NOT_FOUND
            ${OrIf} $State = 3 ; ERROR_PATH_NOT_FOUND
                StrCpy $State 0
            ${ElseIf} $Digest != ""
            ${AndIf} $State = 32 ; ERROR_SHARING_VIOLATION
                StrCpy $State 2
            ${Else}
                StrCpy $State 3
            ${EndIf}
        ${EndIf}
        ${IfThen} $Handle = 0 ${|} Return ${|}
        StrCpy $State 1
        ${If} $Digest != "*"
            Call ${un}Sha256
            ${If} $A == ""
            ${OrIf} $A != $Digest
                System::Call 'kernel32::CloseHandle(p $Handle)'
                StrCpy $Handle 0
                StrCpy $State 3
            ${EndIf}
        ${EndIf}
    FunctionEnd

    ; Claim, and then whether the file could be removed now: a running
    ; program's file opens for deletion, as it can be renamed, but cannot be
    ; removed. $State 2 when it could not, its handle closed.
    Function ${un}ClaimFree
        Call ${un}Claim
        ${If} $State = 1
            !insertmacro Mark "${un}" 1
            ${If} $State = 1
                !insertmacro Mark "${un}" 0
            ${Else}
                System::Call 'kernel32::CloseHandle(p $Handle)'
                StrCpy $Handle 0
                StrCpy $State 2
            ${EndIf}
        ${EndIf}
    FunctionEnd

    Function ${un}Mark
        Exch $B
        System::Call '*(l 0, l 0, l 0, l 0, i 0, i 0) p.s'
        Exch $0
        ${If} $B = 1
            System::Call 'kernel32::GetFileInformationByHandleEx(p $Handle, i 0, p r0, i 40)'
            System::Call '*$0(l, l, l, l, i .s)'
            Pop $A
            IntOp $State $A & 1
            ${If} $State = 1
                IntOp $State $A & 0xfffffffe
                ${IfThen} $State = 0 ${|} StrCpy $State 0x80 ${|}
                System::Call '*$0(l 0, l 0, l 0, l 0, i $State)'
                System::Call 'kernel32::SetFileInformationByHandle(p $Handle, i 0, p r0, i 40)'
            ${EndIf}
        ${EndIf}
        System::Call 'kernel32::SetFileInformationByHandle(p $Handle, i 4, *i $B, i 4) i.s'
        Pop $State
        ${IfThen} $State <> 0 ${|} StrCpy $State 1 ${|}
        ${If} $B = 0
        ${OrIf} $State = 0
            IntOp $B $A & 1
            ${If} $B = 1
                System::Call '*$0(l 0, l 0, l 0, l 0, i $A)'
                System::Call 'kernel32::SetFileInformationByHandle(p $Handle, i 0, p r0, i 40)'
            ${EndIf}
        ${EndIf}
        System::Free $0
        Pop $0
        Pop $B
    FunctionEnd

    ; Renames the file of handle $Handle to $Path, which must not be there;
    ; $State 1 when done. Through the handle, so that the file moved is the
    ; file judged.
    Function ${un}Rename
        Push $0
        Push $1
        StrCpy $1 "\??\$Path"
        StrLen $0 $1
        IntOp $0 $0 * 2
        ; FILE_RENAME_INFORMATION: no replacing, no root, the name's length
        ; in bytes, the name; and an IO_STATUS_BLOCK.
        System::Call '*(i 0, i 0, p 0, i r0, &w${NSIS_MAX_STRLEN} r1) p.r1'
        IntOp $0 $0 + 20
        System::Call '*(p 0, p 0) p.s'
        Exch $2
        System::Call 'ntdll::NtSetInformationFile(p $Handle, p r2, p r1, i r0, i 10) i.r0'
        StrCpy $State 0
        ${IfThen} $0 = 0 ${|} StrCpy $State 1 ${|}
        System::Free $1
        System::Free $2
        Pop $2
        Pop $1
        Pop $0
    FunctionEnd

    ; One at a time: a setup or uninstall that meets another one's mutex
    ; stops before it changes anything. The mutex goes with the process.
    Function ${un}OneAtATime
        System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Local\musor-setup") p.s ?e'
        Pop $State
        Pop $Handle
        ${If} $State = 183 ; ERROR_ALREADY_EXISTS
            MessageBox MB_OK|MB_ICONSTOP "$(Busy)" /SD IDOK
            SetErrorLevel ${Stopped}
            Quit
        ${EndIf}
    FunctionEnd

    ; Removes $INSTDIR and the folders above it up to $MadeFolder, each only
    ; when it is empty, and never one that $INSTDIR is not in.
    Function ${un}RemoveMadeFolders
        StrCpy $Path $INSTDIR
        StrLen $State $MadeFolder
        ${DoWhile} $MadeFolder != ""
            StrCpy $A $Path $State
            StrCpy $B $Path 1 $State
            ${IfThen} $A != $MadeFolder ${|} ${Break} ${|}
            ${If} $B != "\"
            ${AndIf} $B != ""
                ${Break}
            ${EndIf}
            RMDir $Path
            ${IfThen} $B == "" ${|} ${Break} ${|}
            ${GetParent} $Path $Path
        ${Loop}
    FunctionEnd
!macroend

!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

; Claims $INSTDIR\NAME by its recorded digest (ClaimFree, or Claim for the
; uninstaller's own file, which it moves rather than removes); sets $Subject
; to it when another program holds it, or when it is not ours and keeps the
; install from the folder, and $Refusal to why.
!macro ClaimFile un i name kept
    ${If} $Refusal == ""
        StrCpy $Path "$INSTDIR\${name}"
        ReadRegStr $Digest HKCU "${UninstallKey}" "SHA256 ${name}"
        ReadRegStr $A HKCU "${UninstallKey}" "InstallLocation"
        ${IfThen} $A != $INSTDIR ${|} StrCpy $Digest "" ${|}
        ${If} $Path == $EXEPATH
            Call ${un}Claim
        ${Else}
            Call ${un}ClaimFree
        ${EndIf}
        StrCpy $Handle${i} $Handle
        StrCpy $Put${i} 1
        ${If} $State = 2
            StrCpy $Subject $Path
            StrCpy $Refusal "$(InUse)"
        ${ElseIf} $State = 3
            StrCpy $Put${i} 0
            ${If} ${kept} = 0
                StrCpy $Subject $Path
                StrCpy $Refusal "$(NotOurs)"
            ${EndIf}
        ${EndIf}
    ${EndIf}
!macroend
!macro InstallerClaim i name kept
    !insertmacro ClaimFile "" ${i} ${name} ${kept}
!macroend
!macro UninstallerClaim i name kept
    !insertmacro ClaimFile "un." ${i} ${name} 1
!macroend

; Closes the handles Claim opened, which removes the files marked.
!macro Release i name kept
    ${If} $Handle${i} <> 0
        System::Call 'kernel32::CloseHandle(p $Handle${i})'
        StrCpy $Handle${i} 0
    ${EndIf}
!macroend

; Marks the claimed files for removal (ON 1) or no longer (0); one that
; cannot be marked sets $Subject.
!macro MarkFile un on i name kept
    ${If} $Handle${i} <> 0
        StrCpy $Handle $Handle${i}
        StrCpy $A $Attributes${i}
        !insertmacro Mark "${un}" ${on}
        StrCpy $Attributes${i} $A
        ${If} $State = 0
        ${AndIf} ${on} = 1
        ${AndIf} $Subject == ""
            StrCpy $Subject "$INSTDIR\${name}"
        ${EndIf}
    ${EndIf}
!macroend
!macro MarkOn i name kept
    !insertmacro MarkFile "un." 1 ${i} ${name} ${kept}
!macroend
!macro MarkOff i name kept
    !insertmacro MarkFile "un." 0 ${i} ${name} ${kept}
!macroend
!macro InstallerMarkOn i name kept
    !insertmacro MarkFile "" 1 ${i} ${name} ${kept}
!macroend

; Claims every file of ours in $INSTDIR, asking the user to close a program
; that holds one; $Refusal is why it cannot go on, or "".
!macro ClaimAll un claim
    ${Do}
        StrCpy $Refusal ""
        !insertmacro EachFile ${claim}
        ${If} $Refusal != "$(InUse)"
            ${Break}
        ${EndIf}
        !insertmacro EachFile Release
        ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(InUse)" /SD IDCANCEL IDRETRY`
            ${Break}
        ${EndIf}
    ${Loop}
!macroend

; Removes what this run wrote and puts back what it moved aside, saying
; what stayed.
!macro Undo i name kept
    ${If} $Wrote${i} = 1
        StrCpy $Path "$INSTDIR\${name}"
        StrCpy $Digest "*"
        Call Claim
        ${If} $State = 1
            !insertmacro Mark "" 1
            System::Call 'kernel32::CloseHandle(p $Handle)'
        ${EndIf}
        ${If} ${FileExists} $Path
            StrCpy $Subject $Path
            MessageBox MB_OK|MB_ICONSTOP "$(Stayed)" /SD IDOK
        ${EndIf}
    ${EndIf}
    ${If} $Handle${i} <> 0
        StrCpy $Handle $Handle${i}
        StrCpy $Path "$INSTDIR\${name}"
        Call Rename
    ${EndIf}
!macroend

; Moves an earlier install's file aside, out of the way of this one's.
!macro MoveAside i name kept
    ${If} $Handle${i} <> 0
        StrCpy $Subject "$INSTDIR\${name}"
        StrCpy $Handle $Handle${i}
        StrCpy $Path "$INSTDIR\${name}.musor-old"
        Call Rename
        ${IfThen} $State <> 1 ${|} Goto failed ${|}
    ${EndIf}
!macroend

; Puts the staged NAME into $INSTDIR, unless the user's file of that name
; stays.
!macro Put i name kept
    ${If} $Put${i} = 1
        StrCpy $Subject "$INSTDIR\${name}"
        ClearErrors
        !if "${name}" == "uninstall.exe"
            WriteUninstaller "$INSTDIR\uninstall.exe"
        !else
            File "${STAGE}/${name}"
        !endif
        ${IfThen} ${Errors} ${|} Goto failed ${|}
        StrCpy $Wrote${i} 1
    ${EndIf}
!macroend

; Takes the digest and the size of what the install put in place.
!macro Measure i name kept
    ${If} $Put${i} = 1
        StrCpy $Subject "$INSTDIR\${name}"
        StrCpy $Path $Subject
        StrCpy $Digest "*"
        Call Claim
        ${IfThen} $State <> 1 ${|} Goto failed ${|}
        Call Sha256
        StrCpy $Sum${i} $A
        System::Call 'kernel32::GetFileSize(p $Handle, p 0) i.s'
        Pop $B
        System::Call 'kernel32::CloseHandle(p $Handle)'
        ${IfThen} $Sum${i} == "" ${|} Goto failed ${|}
        IntOp $0 $0 + $B
    ${EndIf}
!macroend
!macro Record i name kept
    ${IfThen} $Put${i} = 1 ${|} WriteRegStr HKCU "${UninstallKey}" "SHA256 ${name}" $Sum${i} ${|}
!macroend

Function .onInit
    ; An install recorded without digests is not ours to judge file by file.
    ReadRegStr $Subject HKCU "${UninstallKey}" "InstallLocation"
    ReadRegStr $0 HKCU "${UninstallKey}" "SHA256 uninstall.exe"
    ${If} $Subject != ""
    ${AndIf} $0 == ""
    ${AndIf} ${FileExists} "$Subject\uninstall.exe"
        MessageBox MB_OK|MB_ICONSTOP "$(Unrecorded)" /SD IDOK
        SetErrorLevel ${Stopped}
        Quit
    ${EndIf}
    Call OneAtATime
    Call CheckFolder
    ${If} $Refusal == "$(InUse)"
        SetErrorLevel ${Stopped}
        Quit
    ${EndIf}
FunctionEnd

; Sets $Refusal to why the install cannot go into $INSTDIR, or to "", with
; the files of ours there claimed.
Function CheckFolder
    !insertmacro EachFile Release
    ReadRegStr $Subject HKCU "${UninstallKey}" "InstallLocation"
    StrCpy $Refusal ""
    ${If} $Subject != ""
    ${AndIf} $Subject != $INSTDIR
    ${AndIf} ${FileExists} "$Subject\uninstall.exe"
        StrCpy $Refusal "$(InstalledElsewhere)"
        Return
    ${EndIf}
    ; The Start menu entry is ours when an install of ours is recorded.
    ${If} $Subject == ""
    ${AndIf} ${FileExists} "${Shortcut}"
        StrCpy $Subject "${Shortcut}"
        StrCpy $Refusal "$(NotOurs)"
        Return
    ${EndIf}
    !insertmacro ClaimAll "" InstallerClaim
FunctionEnd

Function DirectoryLeave
    Call CheckFolder
    ${If} $Refusal != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "$Refusal"
        Abort
    ${EndIf}
FunctionEnd

Section
    ; Nothing changes before this, which a silent install meets here first.
    Call CheckFolder
    ${If} $Refusal != ""
        ${If} $Refusal != "$(InUse)"
            MessageBox MB_OK|MB_ICONSTOP "$Refusal" /SD IDOK
        ${EndIf}
        SetErrorLevel ${Stopped}
        Abort
    ${EndIf}

    ; The folders this install makes, and those an earlier install here
    ; made, which are this one's to remove as well: never one above them.
    StrCpy $MadeFolder ""
    StrCpy $0 $INSTDIR
    ${Do}
        ${IfThen} ${FileExists} "$0\*.*" ${|} ${Break} ${|}
        StrCpy $MadeFolder $0
        ${GetParent} $0 $0
    ${LoopUntil} $0 == ""
    ReadRegStr $0 HKCU "${UninstallKey}" "InstallLocation"
    ReadRegStr $1 HKCU "${UninstallKey}" "MadeFolder"
    ${If} $0 == $INSTDIR
    ${AndIf} $1 != ""
        StrLen $2 $1
        StrCpy $3 "$INSTDIR\" $2
        StrCpy $4 "$INSTDIR\" 1 $2
        ${If} $3 == $1
        ${AndIf} $4 == "\"
            StrCpy $MadeFolder $1
        ${EndIf}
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
    !insertmacro EachFile MoveAside
    !insertmacro EachFile Put

    ; A shortcut's working folder is the output folder at its making.
    SetOutPath "$DOCUMENTS"
    StrCpy $Subject "${Shortcut}"
    ${If} ${FileExists} "${Shortcut}"
        StrCpy $OldShortcut "${Shortcut}.musor-old"
        ClearErrors
        Rename "${Shortcut}" $OldShortcut
        IfErrors failed
    ${EndIf}
    StrCpy $NewShortcut 1
    ClearErrors
    CreateShortcut "${Shortcut}" "$INSTDIR\musor.exe"
    IfErrors failed

    StrCpy $0 0
    !insertmacro EachFile Measure
    IntOp $0 $0 / 1024
    ; The earlier record goes: a file of it the user changed is the user's.
    ; From here on only the registry can fail, which the undo does not
    ; mend.
    StrCpy $Subject "HKEY_CURRENT_USER\${UninstallKey}"
    DeleteRegKey HKCU "${UninstallKey}"
    ClearErrors
    !insertmacro EachFile Record
    WriteRegStr HKCU "${UninstallKey}" "MadeFolder" $MadeFolder
    WriteRegDWORD HKCU "${UninstallKey}" "MadeUninstallKey" $MadeKeys
    WriteRegStr HKCU "${UninstallKey}" "DisplayName" "${Title}"
    WriteRegStr HKCU "${UninstallKey}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UninstallKey}" "Publisher" "${Publisher}"
    WriteRegStr HKCU "${UninstallKey}" "DisplayIcon" "$INSTDIR\musor.exe"
    WriteRegStr HKCU "${UninstallKey}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UninstallKey}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
    WriteRegStr HKCU "${UninstallKey}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD HKCU "${UninstallKey}" "EstimatedSize" $0
    WriteRegDWORD HKCU "${UninstallKey}" "NoModify" 1
    WriteRegDWORD HKCU "${UninstallKey}" "NoRepair" 1
    IfErrors failed

    ; The earlier install's files go only now.
    !insertmacro EachFile InstallerMarkOn
    !insertmacro EachFile Release
    ${If} $OldShortcut != ""
        Delete $OldShortcut
    ${EndIf}
    Return

failed:
    MessageBox MB_OK|MB_ICONSTOP "$(NotInstalled)" /SD IDOK
    SetOutPath "$TEMP"
    ${IfThen} $NewShortcut = 1 ${|} Delete "${Shortcut}" ${|}
    ${If} $OldShortcut != ""
        Rename $OldShortcut "${Shortcut}"
    ${EndIf}
    !insertmacro EachFile Undo
    !insertmacro EachFile Release
    ; Only folders this run made: an earlier install's record is as it was.
    ReadRegStr $0 HKCU "${UninstallKey}" "InstallLocation"
    ${If} $0 != $INSTDIR
        Call RemoveMadeFolders
        ${If} $MadeKeys = 1
            DeleteRegKey /ifempty HKCU "${UninstallKeys}"
        ${EndIf}
    ${EndIf}
    SetErrorLevel ${Stopped}
    Abort
SectionEnd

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
    Call un.OneAtATime
    Call un.CheckFolder
    ${If} $Refusal != ""
        SetErrorLevel ${Stopped}
        Quit
    ${EndIf}
FunctionEnd

; Claims the files of ours. NSIS keeps its own file open with only reading
; shared while it runs: run in place, the uninstaller closes that handle,
; which it needs no more, so that it can move its file.
Function un.CheckFolder
    ${If} $EXEPATH == "$INSTDIR\uninstall.exe"
        StrCpy $0 4
        ${Do}
            System::Call 'kernel32::GetFinalPathNameByHandleW(p r0, w .r1, i ${NSIS_MAX_STRLEN}, i 0) i.r2'
            ${If} $2 <> 0
            ${AndIf} $1 == "\\?\$EXEPATH"
                System::Call 'kernel32::CloseHandle(p r0)'
            ${EndIf}
            IntOp $0 $0 + 4
        ${LoopUntil} $0 > 4096
    ${EndIf}
    !insertmacro EachFile Release
    StrCpy $Refusal ""
    !insertmacro ClaimAll "un." UninstallerClaim
FunctionEnd

; All or nothing: every file of ours is marked for removal, and the
; uninstaller's own file moved out, before any goes; a file that cannot be
; keeps them all, the Start menu entry and the Apps entry, so that the user
; can uninstall again later.
Section "Uninstall"
    Call un.CheckFolder
    StrCpy $Subject ""
    ${If} $Refusal == ""
    ${AndIf} $Handle4 <> 0
    ${AndIf} $EXEPATH == "$INSTDIR\uninstall.exe"
        StrCpy $Subject "$INSTDIR\uninstall.exe"
        StrCpy $Handle $Handle4
        System::Call 'kernel32::GetTickCount() i.r0'
        StrCpy $Path "$TEMP\musor-uninstall-$0.exe"
        Call un.Rename
        ${If} $State = 1
            StrCpy $Moved $Path
            StrCpy $Subject ""
            System::Call 'kernel32::CloseHandle(p $Handle4)'
            StrCpy $Handle4 0
        ${EndIf}
    ${EndIf}
    ${If} $Subject == ""
        !insertmacro EachFile MarkOn
    ${EndIf}
    ${If} $Subject == ""
    ${AndIf} $Refusal == ""
        !insertmacro EachFile Release
        Delete "${Shortcut}"
        ReadRegStr $MadeFolder HKCU "${UninstallKey}" "MadeFolder"
        ReadRegDWORD $MadeKeys HKCU "${UninstallKey}" "MadeUninstallKey"
        SetOutPath "$TEMP"
        Call un.RemoveMadeFolders
        DeleteRegKey HKCU "${UninstallKey}"
        ${If} $MadeKeys = 1
            DeleteRegKey /ifempty HKCU "${UninstallKeys}"
        ${EndIf}
        ${If} $Moved != ""
            Delete /REBOOTOK $Moved
        ${EndIf}
        Return
    ${EndIf}
    !insertmacro EachFile MarkOff
    !insertmacro EachFile Release
    ${If} $Moved != ""
        Rename $Moved "$INSTDIR\uninstall.exe"
    ${EndIf}
    ${IfThen} $Refusal == "" ${|} MessageBox MB_OK|MB_ICONSTOP "$(NotRemoved)" /SD IDOK ${|}
    SetErrorLevel ${Stopped}
    Abort
SectionEnd
