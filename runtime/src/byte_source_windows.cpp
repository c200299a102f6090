#include "runtime/byte_source.h"

#include "runtime/io_error.h"
#include "runtime/io_error_windows.h"

#include <cstddef>
#include <new>
#include <span>
#include <string>

#include <windows.h>

namespace runtime {

namespace {

HANDLE AsHandle(std::intptr_t file) noexcept
{
    return reinterpret_cast<HANDLE>(file);
}

// The code of the call that just failed. A failure must never read as
// success, so one that left no code of its own is a general failure.
int LastError() noexcept
{
    const DWORD code = ::GetLastError();
    return IoErrorFromWindows(code != NO_ERROR ? code : ERROR_GEN_FAILURE);
}

}  // namespace

TFileSource::~TFileSource()
{
    Close();
}

int TFileSource::Open(const char* name) noexcept
{
    Close();
    ended_ = false;

    // Names are UTF-8 here and UTF-16 to Windows. A name that is no UTF-8
    // fails as the conversion says, and names no file.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length == 0) {
        return LastError();
    }
    std::wstring wide;
    try {
        wide.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return IoErrorFromWindows(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.data(), length) == 0) {
        return LastError();
    }

    // The file must already exist and is never written; others may read it
    // meanwhile, but one that holds it open for writing makes the open fail
    // (a sharing violation), as one that opens it for writing afterwards
    // fails. A folder cannot be opened this way at all: access denied.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    // The original platform opens files only: a device such as NUL or CON,
    // or a pipe, gave the user "File access denied" there. GetFileType sets
    // the last error only when it fails, and an unknown type is no failure:
    // whatever an earlier call left there is cleared first.
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        const bool failed = type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR;
        const int code = failed ? LastError() : FileAccessDenied;
        ::CloseHandle(file);
        return code;
    }
    file_ = reinterpret_cast<std::intptr_t>(file);
    return 0;
}

int TFileSource::Close() noexcept
{
    if (file_ == NoFile) {
        return 0;
    }
    const HANDLE file = AsHandle(file_);
    file_ = NoFile;
    if (!::CloseHandle(file)) {
        return LastError();
    }
    return 0;
}

std::size_t TFileSource::Read(std::span<char> into, int& errorCode)
{
    // A source that is not open reads as empty without an error of its own,
    // so a failed open stays the error that is reported.
    if (file_ == NoFile || ended_ || into.empty()) {
        return 0;
    }
    // ReadFile takes at most a DWORD's worth; the rest comes with the next
    // call, as the contract allows.
    const DWORD wanted = into.size() < MAXDWORD ? static_cast<DWORD>(into.size()) : MAXDWORD;
    DWORD got = 0;
    if (!::ReadFile(AsHandle(file_), into.data(), wanted, &got, nullptr)) {
        errorCode = LastError();
        ended_ = true;
        return 0;
    }
    if (got == 0) {
        ended_ = true;
    }
    return got;
}

}  // namespace runtime
