/*
 * Turns I/O error codes into the message that TIoError carries beside the number.
 */
#include "runtime/io_error.h"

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
    // Other codes stay identifiable by number: 32 gives "I/O error 32".
    default:
        return "I/O error " + std::to_string(code);
    }
}

// The base keeps its own copy of the text, so the temporary string may end here.
TIoError::TIoError(int code) : std::runtime_error(IoErrorText(code)), code_(code) {}

}  // namespace runtime
