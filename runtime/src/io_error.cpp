#include "runtime/io_error.h"

#include <cerrno>
#include <climits>
#include <string>

namespace runtime {

std::string IoErrorText(int code)
{
    switch (code) {
    case FileNotFound:
        return "File not found";
    case PathNotFound:
        return "Invalid filename";
    case TooManyOpenFiles:
        return "Too many open files";
    case FileAccessDenied:
        return "File access denied";
    case ReadBeyondEndOfFile:
        return "Read beyond end of file";
    case DiskFull:
        return "Disk full";
    case InvalidNumericInput:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

int IoErrorFromErrno(int errnoValue) noexcept
{
    switch (errnoValue) {
    case 0:
        return 0;
    case ENOENT:
        return FileNotFound;
    case ENOTDIR:
        return PathNotFound;
    case EMFILE:
    case ENFILE:
        return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    // Opening a directory as a file is refused on the original platform.
    case EISDIR:
        return FileAccessDenied;
    default:
        break;
    }
    // errno values are small and positive; anything else still must not
    // land on a named code or overflow.
    if (errnoValue < 0 || errnoValue > INT_MAX - OsErrorBase) {
        return OsErrorBase;
    }
    return OsErrorBase + errnoValue;
}

TIoError::TIoError(int code) : std::runtime_error(IoErrorText(code)), code_(code) {}

}  // namespace runtime
