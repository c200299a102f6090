#include "runtime/io_error_posix.h"

#include "runtime/io_error.h"

#include <cerrno>
#include <climits>

namespace runtime {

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

}  // namespace runtime
