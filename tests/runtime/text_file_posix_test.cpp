// What only POSIX systems have: FIFOs, sockets, devices and symbolic
// links at the file's name, the descriptor limit, and the descriptor's own
// flags as /proc shows them.

#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "test_support/printable.h"
#include "test_support/scratch_directory.h"
#include "test_support/tag_name.h"

#include "open_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using test_support::PathOfUtf8;
using test_support::Printable;
using test_support::TScratchDirectory;
using test_support::Utf8Name;
using text_file_test::CheckedCode;
using text_file_test::ExpectFailedOpen;

// The descriptor open on `path`, or -1.
int DescriptorOf(const fs::path& path)
{
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == path) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

// The status flags of an open descriptor, as the kernel reports them.
long DescriptorFlags(int fd)
{
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string key;
    while (info >> key) {
        if (key == "flags:") {
            std::string octal;
            info >> octal;
            return std::stol(octal, nullptr, 8);
        }
    }
    return -1;
}

// Lowers the soft descriptor limit so that every descriptor below it is in
// use; the old limit comes back with the scope.
class TNoFreeDescriptor {
public:
    TNoFreeDescriptor()
    {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
            ADD_FAILURE() << "getrlimit failed";
            return;
        }
        // Descriptors are handed out lowest first: this one is the first free.
        const int firstFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (firstFree < 0) {
            ADD_FAILURE() << "cannot open /dev/null";
            return;
        }
        ::close(firstFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(firstFree);
        lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        if (!lowered_) {
            ADD_FAILURE() << "setrlimit failed";
        }
    }
    TNoFreeDescriptor(const TNoFreeDescriptor&) = delete;
    TNoFreeDescriptor& operator=(const TNoFreeDescriptor&) = delete;
    ~TNoFreeDescriptor()
    {
        if (lowered_ && ::setrlimit(RLIMIT_NOFILE, &saved_) != 0) {
            ADD_FAILURE() << "cannot restore RLIMIT_NOFILE";
        }
    }

private:
    rlimit saved_{};
    bool lowered_ = false;
};

// What stands in the scratch directory before the open.
enum class TSetup {
    Nothing,
    NoFreeDescriptor,
    Fifo,
    LinkToFifo,
    LinkToDirectory,
    Socket,
    LinkToZeroDevice,
    LinkToBlockDevice,
};

// The first block device under /dev, or an empty path.
fs::path SomeBlockDevice()
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev", error)) {
        if (entry.is_block_file(error)) {
            return entry.path();
        }
    }
    return {};
}

// A Unix socket bound at `path`; the file stays after its descriptor goes.
void MakeSocketFile(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0) << "cannot make a socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    ASSERT_LT(name.size(), sizeof address.sun_path) << "socket path too long: " << name;
    std::copy(name.begin(), name.end(), address.sun_path);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    ASSERT_EQ(bound, 0) << "cannot bind a socket at " << name;
}

struct TOpenFailureRow {
    std::string_view Tag;
    TSetup Setup;
    std::string Name;  // under the scratch directory; empty: the empty name
    int Expected;
    std::string_view Reason;
};

void PrintTo(const TOpenFailureRow& row, std::ostream* out)
{
    *out << row.Tag;
}

const TOpenFailureRow OpenFailureRows[] = {
    {"too_many_open_files", TSetup::NoFreeDescriptor, "musor.txt", runtime::TooManyOpenFiles,
     "no descriptor left under RLIMIT_NOFILE"},
    {"empty_name", TSetup::Nothing, "", runtime::FileNotFound, "an empty name names no file"},
    {"fifo_without_writer", TSetup::Fifo, "musor.txt", runtime::FileAccessDenied,
     "a FIFO is no file: refused at once, not waited on until a writer comes"},
    {"link_to_fifo", TSetup::LinkToFifo, "musor.txt", runtime::FileAccessDenied,
     "the link is followed, and what it leads to is judged"},
    {"link_to_directory", TSetup::LinkToDirectory, "musor.txt", runtime::FileAccessDenied,
     "a directory behind a link is still a directory"},
    {"socket", TSetup::Socket, "musor.txt", runtime::FileAccessDenied,
     "a Unix socket cannot even be opened; it is refused like the rest"},
    {"link_to_zero_device", TSetup::LinkToZeroDevice, "musor.txt", runtime::FileAccessDenied,
     "a character device (an endless run of 0x00 blanks) is no file"},
    {"link_to_block_device", TSetup::LinkToBlockDevice, "musor.txt", runtime::FileAccessDenied,
     "a block device is no file"},
};

class PosixOpenFailureTest : public testing::TestWithParam<TOpenFailureRow> {};

TEST_P(PosixOpenFailureTest, RecordsTheCodeAndKeepsNoDescriptor)
{
    const TOpenFailureRow& row = GetParam();
    const TScratchDirectory scratch("musor-runtime", test_support::AccentedFolder);
    ASSERT_FALSE(scratch.Path().empty());
    switch (row.Setup) {
    case TSetup::Nothing:
        break;
    case TSetup::NoFreeDescriptor:
        scratch.Write("musor.txt", "1\n");
        break;
    case TSetup::Fifo:
        ASSERT_EQ(::mkfifo((scratch.Path() / "musor.txt").c_str(), 0600), 0) << "cannot make a FIFO";
        break;
    case TSetup::LinkToFifo:
        ASSERT_EQ(::mkfifo((scratch.Path() / "pipe").c_str(), 0600), 0) << "cannot make a FIFO";
        fs::create_symlink(scratch.Path() / "pipe", scratch.Path() / "musor.txt");
        break;
    case TSetup::LinkToDirectory:
        fs::create_directory(scratch.Path() / "folder");
        fs::create_symlink(scratch.Path() / "folder", scratch.Path() / "musor.txt");
        break;
    case TSetup::Socket:
        MakeSocketFile(scratch.Path() / "musor.txt");
        break;
    case TSetup::LinkToZeroDevice:
        fs::create_symlink("/dev/zero", scratch.Path() / "musor.txt");
        break;
    case TSetup::LinkToBlockDevice: {
        const fs::path device = SomeBlockDevice();
        if (device.empty()) {
            GTEST_SKIP() << "no block device on this machine";
        }
        fs::create_symlink(device, scratch.Path() / "musor.txt");
        break;
    }
    }
    if (HasFatalFailure()) {
        return;
    }
    const std::string name = row.Name.empty() ? std::string() : scratch.Name(row.Name);
    runtime::TTextFile file;
    if (row.Setup == TSetup::NoFreeDescriptor) {
        // UndefinedBehaviorSanitizer checks a virtual call's object type the
        // first time through a pipe, which it cannot make without a free
        // descriptor, and then reports a bad object; one open and close
        // beforehand lets it check and remember the type.
        file.Assign(name);
        file.Reset();
        file.Close();
        (void)CheckedCode(file);
        ExpectFailedOpen(file, name, row.Expected, row.Reason, [&file] {
            const TNoFreeDescriptor noFreeDescriptor;
            file.Reset();
        });
    } else {
        ExpectFailedOpen(file, name, row.Expected, row.Reason);
    }
    if (row.Setup == TSetup::Nothing && !row.Name.empty()) {
        EXPECT_FALSE(fs::exists(PathOfUtf8(name))) << "the open created " << Printable(name);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PosixOpenFailureTest, testing::ValuesIn(OpenFailureRows), test_support::TTagName());

TEST(TextFileDescriptorTest, OpensReadOnlyAndCloseOnExec)
{
    const TScratchDirectory scratch("musor-runtime");
    const fs::path path = scratch.Write("musor.txt", "1\n");
    runtime::TTextFile file;
    file.Assign(Utf8Name(path));
    file.Reset();
    ASSERT_EQ(CheckedCode(file), 0) << path;
    const int fd = DescriptorOf(path);
    ASSERT_GE(fd, 0) << "no descriptor open on " << path;
    const long flags = DescriptorFlags(fd);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << "opened for writing: " << path;
    EXPECT_NE(flags & O_CLOEXEC, 0) << "a started program would inherit " << path;
    EXPECT_EQ(flags & O_NONBLOCK, 0) << "the open's O_NONBLOCK was left on " << path;
}

}  // namespace
