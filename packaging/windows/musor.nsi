; The per-user installer of Műsor: no administrator rights, into the user's own
; programs folder, a Start menu entry that starts the program in Documents (it
; reads musor.txt from its current folder), and an uninstaller listed in Apps.
; Both run silently with /S, and end with status 2 when they stop short.
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=X.Y.Z -DSTAGE=FOLDER -DOUTFILE=SETUP.exe
;            [-DICON=PROGRAM.ico] [-DSIGN=COMMAND] musor.nsi
;
; STAGE holds the files as the portable zip has them; SIGN is a command that
; signs the file it is given in place.
;
; Both touch only what is theirs: the record (the Uninstall key) keeps the
; SHA-256 of each file the install put in place, as a size and a time would
; take a copied or restored file for ours. An install moves the earlier one's
; files aside until its own are in place and recorded, so that one that fails
; can put them back. The uninstall runs in place (_?= in the Apps entry's
; commands), so that its status is its work's.

Unicode true
!ifdef SIGN ; the uninstaller is signed before it is packed
!uninstfinalize '"${SIGN}" "%1"' = 0
!finalize '"${SIGN}" "%1"' = 0
!endif
Target amd64-unicode ; as the program is
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
SetDateSave off ; so that the installer is the same whenever its files were laid out
SetOverwrite try ; a file it cannot write undoes the install rather than being left out

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!define Title "Műsor"
!define Publisher "The musor authors"
!define UninstallKeys "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UninstallKey "${UninstallKeys}\musor"
!define Shortcut "$SMPROGRAMS\${Title}.lnk"

; The installed files, each with its number and whether a file of the user's
; of that name keeps the install's own out (1) or the install from the folder
; (0): DO is a macro of (ARG, number, name, kept).
!macro EachFile do arg
    !insertmacro ${do} "${arg}" 0 musor.exe 0
    !insertmacro ${do} "${arg}" 1 musor.txt 1
    !insertmacro ${do} "${arg}" 2 README.txt 1
    !insertmacro ${do} "${arg}" 3 LICENSE.txt 1
    !insertmacro ${do} "${arg}" 4 uninstall.exe 0
!macroend

!macro FileVars _ i name kept
    Var Handle${i} ; the handle it is judged and changed through (0 when none)
    Var Attributes${i} ; before it was marked for removal
    Var Put${i} ; 1 when the install puts it in place
    Var Sum${i} ; its digest once this run wrote it ("*" until taken, "" while it did not)
!macroend
!insertmacro EachFile FileVars ""

Name "${Title}"
BrandingText "${Title} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\musor" ; FOLDERID_UserProgramFiles
InstallDirRegKey HKCU "${UninstallKey}" "InstallLocation" ; a reinstall goes where the last one went
Var Subject ; the file or folder a message is about
Var Refusal ; why the install or uninstall cannot go on ("" when it can)
Var MadeFolder ; the outermost folder the install made, by its FolderId ("" when none)
Var MadeKeys ; 1 when it made the Uninstall key above its own
Var NewShortcut ; 1 once this run made the Start menu entry
Var Moved ; where the uninstaller moved its own file ("" when it did not)
Var Self ; and the handle of that file
Var Size ; of the installed files, for Apps
; The functions' registers: a path, its recorded digest, a handle, its state, and two more.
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
!insertmacro MUI_LANGUAGE "English" ; the first, for a system that has neither
!insertmacro MUI_LANGUAGE "Hungarian"

LangString InstalledElsewhere ${LANG_ENGLISH} "${Title} is installed in $Subject already. Install it there again, or uninstall it first."
LangString InstalledElsewhere ${LANG_HUNGARIAN} "A ${Title} már telepítve van ide: $Subject. Telepítse újra oda, vagy előbb távolítsa el."
LangString NotOurs ${LANG_ENGLISH} "Setup did not put this file there, and so does not replace it: $Subject. Choose another folder, or move the file away."
LangString NotOurs ${LANG_HUNGARIAN} "Ezt a fájlt nem a telepítő tette oda, ezért nem írja felül: $Subject. Válasszon másik mappát, vagy tegye máshová a fájlt."
LangString Unrecorded ${LANG_ENGLISH} "${Title} is installed in $Subject by an earlier setup, which did not record which files are its own. Uninstall it in Apps first, then run this setup again."
LangString Unrecorded ${LANG_HUNGARIAN} "A ${Title} egy korábbi telepítővel van telepítve ide: $Subject, amely nem jegyezte fel, mely fájlok az övéi. Előbb távolítsa el az alkalmazások között, majd futtassa újra ezt a telepítőt."
LangString InUse ${LANG_ENGLISH} "${Title} is running from $INSTDIR, or another program holds $Subject. Close it and try again."
LangString InUse ${LANG_HUNGARIAN} "A ${Title} fut innen: $INSTDIR, vagy egy másik program használja ezt: $Subject. Zárja be, és próbálja újra."
LangString Busy ${LANG_ENGLISH} "Another setup or uninstall of ${Title} is running. Let it finish, then try again."
LangString Busy ${LANG_HUNGARIAN} "A ${Title} egy másik telepítője vagy eltávolítója fut. Várja meg, amíg befejeződik, és próbálja újra."
LangString NotInstalled ${LANG_ENGLISH} "Setup could not write $Subject. It removed what it wrote and left what was there before as it was."
LangString NotInstalled ${LANG_HUNGARIAN} "A telepítő nem tudta írni ezt: $Subject. Eltávolította, amit írt, és ami előtte ott volt, változatlanul hagyta."
LangString Stayed ${LANG_ENGLISH} "$Subject could not be removed: close the program that holds it and remove it."
LangString Stayed ${LANG_HUNGARIAN} "Ezt nem sikerült eltávolítani: $Subject. Zárja be a programot, amely használja, és távolítsa el."
LangString NotInstalledHere ${LANG_ENGLISH} "${Title} is not installed in $INSTDIR."
LangString NotInstalledHere ${LANG_HUNGARIAN} "A ${Title} nincs ide telepítve: $INSTDIR."
LangString NotRemoved ${LANG_ENGLISH} "$Subject could not be removed, and so nothing was. ${Title} stays in Apps: close what holds the file and uninstall again."
LangString NotRemoved ${LANG_HUNGARIAN} "Ezt nem sikerült eltávolítani: $Subject, ezért semmit sem távolított el. A ${Title} az alkalmazások között marad: zárja be, ami a fájlt használja, és távolítsa el újra."

VIProductVersion "${VERSION}.0" ; Windows wants four numbers here
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${Title}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${Title} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${Publisher}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "MIT License"

; Ends with status 2, "nothing changed, or it was undone", after the box TEXT
; unless it is "". HOW is Quit in a callback and Abort in a section.
!macro Stop how text
    !if "${text}" != ""
        MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
    !endif
    SetErrorLevel 2
    ${how}
!macroend

; The functions both the installer and the uninstaller call; un is "" or "un.".
!macro SharedFunctions un
    ; $A: the SHA-256 in hex of what $Handle reads to its end, or ""; $B: its size.
    Function ${un}Sha256
        StrCpy $A ""
        System::Call 'kernel32::GetFileSize(p $Handle, p 0) i.s'
        Pop $B
        System::Call 'bcrypt::BCryptOpenAlgorithmProvider(*p .r1, w "SHA256", p 0, i 0) i.r4'
        ${IfThen} $4 <> 0 ${|} Return ${|}
        System::Call 'bcrypt::BCryptCreateHash(p r1, *p .r2, p 0, i 0, p 0, i 0, i 0) i.r4'
        System::Alloc 1048576
        Pop $3
        ${DoWhile} $4 = 0
            System::Call 'kernel32::ReadFile(p $Handle, p r3, i 1048576, *i .r0, p 0) i.r4'
            ${IfThen} $4 = 0 ${|} ${Break} ${|}
            ${If} $0 = 0
                System::Call 'bcrypt::BCryptFinishHash(p r2, p r3, i 32, i 0) i.r4'
                ${If} $4 = 0 ; in hex, CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF
                    System::Call 'crypt32::CryptBinaryToStringW(p r3, i 32, i 0x4000000c, w .r5, *i 65) i.r4'
                    ${IfThen} $4 <> 0 ${|} StrCpy $A $5 ${|}
                ${EndIf}
                ${Break}
            ${EndIf}
            System::Call 'bcrypt::BCryptHashData(p r2, p r3, i r0, i 0) i.r4'
        ${Loop}
        System::Free $3
        System::Call 'bcrypt::BCryptDestroyHash(p r2)'
        System::Call 'bcrypt::BCryptCloseAlgorithmProvider(p r1, i 0)'
    FunctionEnd
    ; The one check of a file, $Path: opened for removal with only reading
    ; shared, so that the file judged is the file changed, and judged by
    ; $Digest ("" when none is recorded, "*" for one this run wrote). $State:
    ; 0 no such file; 1 ours, its handle $Handle; 2 ours, but held; 3 not ours.
    Function ${un}Claim
        StrCpy $0 $Path
        System::Call 'kernel32::CreateFileW(w r0, i 0x80010000, i 1, p 0, i 3, i 0, p 0) p.s ?e' ; DELETE | GENERIC_READ, FILE_SHARE_READ
        Pop $State
        Pop $Handle
        ${If} $Handle P= -1
            StrCpy $Handle 0
            ${If} $State = 2 ; ERROR_FILE_NOT_FOUND
            ${OrIf} $State = 3 ; ERROR_PATH_NOT_FOUND
                StrCpy $State 0
            ${ElseIf} $State = 32 ; ERROR_SHARING_VIOLATION
            ${AndIf} $Digest != ""
                StrCpy $State 2
            ${Else}
                StrCpy $State 3
            ${EndIf}
            Return
        ${EndIf}
        StrCpy $State 1
        ${If} $Digest != "*"
            Call ${un}Sha256
            ${If} $A == ""
            ${OrIf} $A != $Digest
                StrCpy $State 3
            ; A running program's file opens for deletion but cannot be marked
            ; for it; the uninstaller's own it moves instead.
            ${ElseIf} $Path != $EXEPATH
                StrCpy $B 1
                Call ${un}Mark
                StrCpy $B 0
                ${IfThen} $State = 1 ${|} Call ${un}Mark ${|}
                ${IfThen} $State = 0 ${|} StrCpy $State 2 ${|}
            ${EndIf}
            ${If} $State <> 1
                System::Call 'kernel32::CloseHandle(p $Handle)'
                StrCpy $Handle 0
            ${EndIf}
        ${EndIf}
    FunctionEnd
    ; Marks the file of $Handle for removal when the handle closes ($B 1) or
    ; no longer ($B 0); $State 1 when done. A read-only file is made writable
    ; first, as NSIS's Delete does, and gets back its attributes $A unless it
    ; is marked: by its name, which the open handle holds to the handle's file,
    ; as a handle that could set them would not open a read-only file in Wine.
    Function ${un}Mark
        System::Call 'kernel32::GetFinalPathNameByHandleW(p $Handle, w .r0, i ${NSIS_MAX_STRLEN}, i 0)'
        System::Call 'kernel32::GetFileAttributesW(w r0) i.r3'
        ${IfThen} $B = 1 ${|} StrCpy $A $3 ${|}
        IntOp $1 $A & 1
        IntOp $2 $A ^ $1
        ${IfThen} $2 = 0 ${|} StrCpy $2 0x80 ${|} ; FILE_ATTRIBUTE_NORMAL
        ${IfThen} $B$1 == 11 ${|} System::Call `kernel32::SetFileAttributesW(w r0, i r2)` ${|}
        System::Call 'kernel32::SetFileInformationByHandle(p $Handle, i 4, *i $B, i 4) i.s'
        Pop $State
        ${IfThen} $State <> 0 ${|} StrCpy $State 1 ${|}
        ${If} $1 = 1
        ${AndIf} $B$State != 11
            System::Call 'kernel32::SetFileAttributesW(w r0, i $A)'
        ${EndIf}
    FunctionEnd
    ; Renames the file of $Handle to $Path, which must not be there; $State 1
    ; when done. Through the handle, so that the file moved is the file judged.
    Function ${un}Rename
        StrCpy $1 "\??\$Path"
        StrLen $0 $1
        IntOp $0 $0 * 2
        ; FILE_RENAME_INFORMATION (no replacing, no root, length, name), IO_STATUS_BLOCK
        System::Call '*(i 0, i 0, p 0, i r0, &w${NSIS_MAX_STRLEN} r1) p.r1'
        System::Call '*(p 0, p 0) p.r2'
        IntOp $0 $0 + 20
        System::Call 'ntdll::NtSetInformationFile(p $Handle, p r2, p r1, i r0, i 10) i.r0'
        IntOp $State $0 !
        System::Free $1
        System::Free $2
    FunctionEnd
    ; One at a time, so that an uninstaller left on its confirm page cannot
    ; remove a newer install by its record. The mutex goes with the process.
    Function ${un}OneAtATime
        System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Local\musor-setup") p ?e'
        Pop $0
        ${IfThen} $0 = 183 ${|} !insertmacro Stop Quit "$(Busy)" ${|} ; ERROR_ALREADY_EXISTS
    FunctionEnd
    ; $A: the identity of the folder $0 (its volume's serial number and its file index), or "".
    Function ${un}FolderId
        StrCpy $A ""
        System::Call 'kernel32::CreateFileW(w r0, i 0x80, i 7, p 0, i 3, i 0x02000000, p 0) p.r0' ; FILE_READ_ATTRIBUTES, any sharing, FILE_FLAG_BACKUP_SEMANTICS
        System::Call '*(i, i, i, i, i, i, i, i, i, i, i, i, i) p.r1' ; BY_HANDLE_FILE_INFORMATION
        System::Call 'kernel32::GetFileInformationByHandle(p r0, p r1) i.r2'
        System::Call '*$1(i, i, i, i, i, i, i, i .r3, i, i, i, i .r4, i .r5)'
        ${IfThen} $2 <> 0 ${|} StrCpy $A "$3 $4 $5" ${|}
        System::Call 'kernel32::CloseHandle(p r0)'
        System::Free $1
    FunctionEnd
    ; Removes $INSTDIR and the empty folders above it up to the one whose FolderId is
    ; $MadeFolder; none when none is, as a path could be stale, edited or made again.
    Function ${un}RemoveMadeFolders
        ${IfThen} $MadeFolder == "" ${|} Return ${|}
        StrCpy $B $INSTDIR
        ${DoUntil} $B == ""
            StrCpy $0 $B
            Call ${un}FolderId
            ${IfThen} $A == $MadeFolder ${|} ${Break} ${|}
            ${GetParent} $B $B
        ${Loop}
        StrCpy $Path $INSTDIR
        ${DoUntil} $B == ""
            RMDir $Path
            ${IfThen} $Path == $B ${|} ${Break} ${|}
            ${GetParent} $Path $Path
        ${Loop}
    FunctionEnd
    ; Claims every file of ours in $INSTDIR, asking the user to close a
    ; program that holds one; $Refusal is why it cannot go on, or "".
    Function ${un}ClaimAll
        ${Do}
            !insertmacro EachFile Release "${un}"
            StrCpy $Refusal ""
            !insertmacro EachFile ClaimFile "${un}"
            ${IfThen} $Refusal != "$(InUse)" ${|} Return ${|}
            !insertmacro EachFile Release "${un}"
        ${LoopWhile} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(InUse)" /SD IDCANCEL IDRETRY`
    FunctionEnd
!macroend

; Claims $INSTDIR\NAME ($Subject) by its recorded digest; $Refusal is set when
; another program holds it, or it is not ours and keeps the install out.
!macro ClaimFile un i name kept
    ${If} $Refusal == ""
        StrCpy $Path "$INSTDIR\${name}"
        StrCpy $Subject $Path
        ReadRegStr $Digest HKCU "${UninstallKey}" "SHA256 ${name}"
        ReadRegStr $A HKCU "${UninstallKey}" "InstallLocation"
        ${IfThen} $A != $INSTDIR ${|} StrCpy $Digest "" ${|}
        Call ${un}Claim
        StrCpy $Handle${i} $Handle
        StrCpy $Put${i} 1
        ${If} $State = 2
            StrCpy $Refusal "$(InUse)"
        ${ElseIf} $State = 3
            StrCpy $Put${i} 0
            !if "${un}${kept}" == "0"
                StrCpy $Refusal "$(NotOurs)"
            !endif
        ${EndIf}
    ${EndIf}
!macroend
; Closes a claimed file's handle, which removes it when it is marked.
!macro Release un i name kept
    ${IfThen} $Handle${i} <> 0 ${|} System::Call `kernel32::CloseHandle(p $Handle${i})` ${|}
    StrCpy $Handle${i} 0
!macroend
; Marks a claimed file for removal ($B 1) or no longer (0); the first that
; cannot be marked is $Subject.
!macro MarkFile un i name kept
    ${If} $Handle${i} <> 0
        StrCpy $Handle $Handle${i}
        StrCpy $A $Attributes${i}
        Call ${un}Mark
        StrCpy $Attributes${i} $A
        ${IfThen} $State$Subject == 0 ${|} StrCpy $Subject "$INSTDIR\${name}" ${|}
    ${EndIf}
!macroend
; Puts the staged NAME into $INSTDIR unless the user's file of that name
; stays, the earlier install's moved aside, and takes its digest and size.
!macro Put _ i name kept
    StrCpy $Subject "$INSTDIR\${name}"
    StrCpy $Handle $Handle${i}
    StrCpy $Path "$Subject.musor-old"
    StrCpy $State 1
    ${IfThen} $Handle <> 0 ${|} Call Rename ${|}
    ${IfThen} $State <> 1 ${|} Goto failed ${|}
    ${If} $Put${i} = 1
        StrCpy $Sum${i} "*" ; a file that failed halfway is this run's to remove too
        ClearErrors
        !if "${name}" == "uninstall.exe"
            WriteUninstaller "$INSTDIR\uninstall.exe"
        !else
            File "${STAGE}/${name}"
        !endif
        ${IfThen} ${Errors} ${|} Goto failed ${|}
        StrCpy $Path $Subject
        StrCpy $Digest "*"
        Call Claim
        ${IfThen} $State <> 1 ${|} Goto failed ${|}
        Call Sha256
        System::Call 'kernel32::CloseHandle(p $Handle)'
        ${IfThen} $A == "" ${|} Goto failed ${|}
        StrCpy $Sum${i} $A
        IntOp $Size $Size + $B
    ${EndIf}
!macroend
!macro Record _ i name kept
    ${IfThen} $Put${i} = 1 ${|} WriteRegStr HKCU "${UninstallKey}" "SHA256 ${name}" $Sum${i} ${|}
!macroend
; Removes what this run wrote, saying what stayed, and puts back what it moved.
!macro Undo _ i name kept
    StrCpy $Path "$INSTDIR\${name}"
    StrCpy $Subject $Path
    ${If} $Sum${i} != ""
        StrCpy $Digest "*"
        Call Claim
        StrCpy $B 1
        ${IfThen} $State = 1 ${|} Call Mark ${|}
        System::Call 'kernel32::CloseHandle(p $Handle)'
        ${IfThen} ${FileExists} $Path ${|} MessageBox MB_OK|MB_ICONSTOP "$(Stayed)" /SD IDOK ${|}
    ${EndIf}
    StrCpy $Handle $Handle${i}
    ${IfThen} $Handle <> 0 ${|} Call Rename ${|}
!macroend

!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

Function .onInit
    ; An install recorded without digests is not ours to judge file by file.
    ReadRegStr $Subject HKCU "${UninstallKey}" "InstallLocation"
    ReadRegStr $0 HKCU "${UninstallKey}" "SHA256 uninstall.exe"
    ${If} $0 == ""
    ${AndIf} $Subject != ""
    ${AndIf} ${FileExists} "$Subject\uninstall.exe"
        !insertmacro Stop Quit "$(Unrecorded)"
    ${EndIf}
    Call OneAtATime
    Call CheckFolder
    ${IfThen} $Refusal == "$(InUse)" ${|} !insertmacro Stop Quit "" ${|}
FunctionEnd

; $Refusal: why the install cannot go into $INSTDIR, or "" with our files there claimed.
Function CheckFolder
    ReadRegStr $Subject HKCU "${UninstallKey}" "InstallLocation"
    StrCpy $Refusal ""
    ${If} $Subject != ""
    ${AndIf} $Subject != $INSTDIR
    ${AndIf} ${FileExists} "$Subject\uninstall.exe"
        StrCpy $Refusal "$(InstalledElsewhere)"
    ; The Start menu entry is ours when an install of ours is recorded.
    ${ElseIf} $Subject == ""
    ${AndIf} ${FileExists} "${Shortcut}"
        StrCpy $Subject "${Shortcut}"
        StrCpy $Refusal "$(NotOurs)"
    ${Else}
        Call ClaimAll
    ${EndIf}
FunctionEnd

Function DirectoryLeave
    Call CheckFolder
    ${IfThen} $Refusal != "" ${|} MessageBox MB_OK|MB_ICONEXCLAMATION "$Refusal" ${|}
    ${IfThen} $Refusal != "" ${|} Abort ${|}
FunctionEnd

Section
    ; Where a silent install meets it first; ClaimAll said why a file is in use.
    Call CheckFolder
    ${IfThen} $Refusal == "$(InUse)" ${|} !insertmacro Stop Abort "" ${|}
    ${IfThen} $Refusal != "" ${|} !insertmacro Stop Abort "$Refusal" ${|}

    ; The outermost folder this install makes, known by its identity once made. When it
    ; makes none, the one the earlier install here recorded; when it makes one, that is gone.
    StrCpy $0 $INSTDIR
    ${DoUntil} ${FileExists} "$0\*.*"
        StrCpy $MadeFolder $0
        ${GetParent} $0 $0
    ${LoopUntil} $0 == ""
    ReadRegDWORD $MadeKeys HKCU "${UninstallKey}" "MadeUninstallKey"
    ClearErrors
    EnumRegKey $0 HKCU "${UninstallKeys}" 0
    ${IfThen} ${Errors} ${|} StrCpy $MadeKeys 1 ${|}

    StrCpy $Subject "$INSTDIR"
    SetOutPath "$INSTDIR"
    StrCpy $0 $MadeFolder
    Call FolderId
    StrCpy $MadeFolder $A
    ReadRegStr $0 HKCU "${UninstallKey}" "InstallLocation"
    ${IfThen} "$0|$MadeFolder" == "$INSTDIR|" ${|} ReadRegStr $MadeFolder HKCU "${UninstallKey}" "MadeFolder" ${|}
    IfFileExists "$INSTDIR\*.*" 0 failed
    !insertmacro EachFile Put ""
    IntOp $Size $Size / 1024

    ; A shortcut's working folder is the output folder at its making. The
    ; earlier install's goes aside until this one's is made.
    SetOutPath "$DOCUMENTS"
    StrCpy $Subject "${Shortcut}"
    ClearErrors
    ${IfThen} ${FileExists} "${Shortcut}" ${|} Rename "${Shortcut}" "${Shortcut}.musor-old" ${|}
    IfErrors failed
    StrCpy $NewShortcut 1
    CreateShortcut "${Shortcut}" "$INSTDIR\musor.exe"
    IfErrors failed

    ; The earlier record goes: a file of it the user changed is the user's.
    ; From here on only the registry can fail, which the undo leaves.
    StrCpy $Subject "HKEY_CURRENT_USER\${UninstallKey}"
    DeleteRegKey HKCU "${UninstallKey}"
    ClearErrors
    !insertmacro EachFile Record ""
    WriteRegStr HKCU "${UninstallKey}" "MadeFolder" $MadeFolder
    WriteRegDWORD HKCU "${UninstallKey}" "MadeUninstallKey" $MadeKeys
    WriteRegStr HKCU "${UninstallKey}" "DisplayName" "${Title}"
    WriteRegStr HKCU "${UninstallKey}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UninstallKey}" "Publisher" "${Publisher}"
    WriteRegStr HKCU "${UninstallKey}" "DisplayIcon" "$INSTDIR\musor.exe"
    WriteRegStr HKCU "${UninstallKey}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UninstallKey}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
    WriteRegStr HKCU "${UninstallKey}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD HKCU "${UninstallKey}" "EstimatedSize" $Size
    WriteRegDWORD HKCU "${UninstallKey}" "NoModify" 1
    WriteRegDWORD HKCU "${UninstallKey}" "NoRepair" 1
    IfErrors failed

    ; The earlier install's files go only now.
    StrCpy $B 1
    !insertmacro EachFile MarkFile ""
    !insertmacro EachFile Release ""
    Delete "${Shortcut}.musor-old"
    Return

failed:
    MessageBox MB_OK|MB_ICONSTOP "$(NotInstalled)" /SD IDOK
    SetOutPath "$TEMP"
    ${IfThen} $NewShortcut = 1 ${|} Delete "${Shortcut}" ${|}
    Rename "${Shortcut}.musor-old" "${Shortcut}"
    !insertmacro EachFile Undo ""
    !insertmacro EachFile Release ""
    ; Only what this run made: an earlier install's record is as it was.
    ReadRegStr $0 HKCU "${UninstallKey}" "InstallLocation"
    ${If} $0 != $INSTDIR
        Call RemoveMadeFolders
        ${IfThen} $MadeKeys = 1 ${|} DeleteRegKey /ifempty HKCU "${UninstallKeys}" ${|}
    ${EndIf}
    !insertmacro Stop Abort ""
SectionEnd

; The record read here is of the install in this folder; an uninstaller
; copied elsewhere, or left from an install that is gone, removes nothing.
Function un.onInit
    ReadRegStr $0 HKCU "${UninstallKey}" "InstallLocation"
    ${If} $0 == ""
    ${OrIf} $0 != $INSTDIR
        !insertmacro Stop Quit "$(NotInstalledHere)"
    ${EndIf}
    Call un.OneAtATime
    ; NSIS holds its own file with only reading shared. Run in place, it needs
    ; that handle no more (its plugin is out), and closes it to move the file.
    ${If} $EXEPATH == "$INSTDIR\uninstall.exe"
        ${ForEach} $0 4 4096 + 4
            System::Call 'kernel32::GetFinalPathNameByHandleW(p r0, w .r1, i ${NSIS_MAX_STRLEN}, i 0) i.r2'
            ${If} $2 <> 0
            ${AndIf} $1 == "\\?\$EXEPATH"
                System::Call 'kernel32::CloseHandle(p r0)'
            ${EndIf}
        ${Next}
    ${EndIf}
    Call un.ClaimAll
    ${IfThen} $Refusal != "" ${|} !insertmacro Stop Quit "" ${|}
FunctionEnd

; All or nothing: every file of ours is marked for removal, and the
; uninstaller's own moved out, before any goes; when one cannot be, all stay,
; the Start menu and Apps entries too, so that the user can uninstall later.
Section "Uninstall"
    Call un.ClaimAll
    ${IfThen} $Refusal != "" ${|} !insertmacro Stop Abort "" ${|}
    StrCpy $Subject ""
    ${If} $EXEPATH == "$INSTDIR\uninstall.exe"
        StrCpy $Subject $EXEPATH
        StrCpy $Handle $Handle4
        System::Call 'kernel32::GetTickCount() i.r0'
        StrCpy $Path "$TEMP\musor-uninstall-$0.exe"
        ${IfThen} $Handle <> 0 ${|} Call un.Rename ${|}
        ${If} $State = 1
            StrCpy $Moved $Path
            StrCpy $Subject ""
            StrCpy $Self $Handle4
            StrCpy $Handle4 0
        ${EndIf}
    ${EndIf}
    StrCpy $B 1
    ${IfThen} $Subject == "" ${|} !insertmacro EachFile MarkFile "un." ${|}
    ${If} $Subject == ""
        !insertmacro EachFile Release "un."
        Delete "${Shortcut}"
        ReadRegStr $MadeFolder HKCU "${UninstallKey}" "MadeFolder"
        ReadRegDWORD $MadeKeys HKCU "${UninstallKey}" "MadeUninstallKey"
        SetOutPath "$TEMP"
        Call un.RemoveMadeFolders
        DeleteRegKey HKCU "${UninstallKey}"
        ${IfThen} $MadeKeys = 1 ${|} DeleteRegKey /ifempty HKCU "${UninstallKeys}" ${|}
        ; Windows removes it at the next start where the user may ask that.
        ${IfThen} $Moved != "" ${|} Delete /REBOOTOK $Moved ${|}
        Return
    ${EndIf}
    StrCpy $B 0
    !insertmacro EachFile MarkFile "un."
    StrCpy $Path $EXEPATH
    StrCpy $Handle $Self
    ${IfThen} $Moved != "" ${|} Call un.Rename ${|}
    !insertmacro Stop Abort "$(NotRemoved)"
SectionEnd
