#include "runtime/byte_source.h"

#include "runtime/io_error.h"
#include "runtime/io_error_posix.h"

#include <cerrno>
#include <cstddef>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime {

TFileSource::~TFileSource()
{
    Close();
}

int TFileSource::Open(const char* name) noexcept
{
    Close();
    ended_ = false;

    int fd = -1;
    do {
        // Never O_CREAT: the file must already exist, and is never written.
        // O_NONBLOCK: a FIFO with no writer, or a device that waits for a
        // line, would otherwise hold the open (and the window) for ever
        // before fstat could refuse it.
        fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A socket, or a device with nothing behind it, cannot be opened at
        // all; like every other thing that is not a file it is refused.
        if (errno == ENXIO || errno == ENODEV) {
            return FileAccessDenied;
        }
        return IoErrorFromErrno(errno);
    }

    // The original platform opens files only: a directory (which opens
    // read-only here), a FIFO or a device gave the user "File access
    // denied" there.
    struct stat status{};
    if (::fstat(fd, &status) != 0) {
        const int code = IoErrorFromErrno(errno);
        ::close(fd);
        return code;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return FileAccessDenied;
    }
    // Reads of a regular file never wait anyway; the descriptor is made
    // blocking again so that it is the plain one the rest expects. O_NONBLOCK
    // is the only status flag the open set that F_SETFL can change, so
    // setting none clears just that one.
    if (::fcntl(fd, F_SETFL, 0) != 0) {
        const int code = IoErrorFromErrno(errno);
        ::close(fd);
        return code;
    }
    file_ = fd;
    return 0;
}

int TFileSource::Close() noexcept
{
    if (file_ == NoFile) {
        return 0;
    }
    const int fd = static_cast<int>(file_);
    file_ = NoFile;
    // The descriptor is gone even when close fails, and must not be closed
    // again: after EINTR it may already belong to someone else.
    if (::close(fd) != 0 && errno != EINTR) {
        return IoErrorFromErrno(errno);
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
    const int fd = static_cast<int>(file_);
    for (;;) {
        const ssize_t got = ::read(fd, into.data(), into.size());
        if (got > 0) {
            return static_cast<std::size_t>(got);
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            errorCode = IoErrorFromErrno(errno);
        }
        ended_ = true;
        return 0;
    }
}

}  // namespace runtime
