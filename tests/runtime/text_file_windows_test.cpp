// What only Windows has: its names, devices and sharing, reading in binary
// where the C run-time would translate text, and answers of Windows that
// Wine never gives.

#include "runtime/byte_source.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "test_support/descriptors.h"
#include "test_support/printable.h"
#include "test_support/scratch_directory.h"
#include "test_support/tag_name.h"

#include "open_failure.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include <windows.h>

namespace {

namespace fs = std::filesystem;
using test_support::Printable;
using test_support::TScratchDirectory;
using test_support::Utf8Name;
using text_file_test::CheckedCode;
using text_file_test::ExpectFailedOpen;

// Holds a file open as another program would, for as long as it lives.
class THeldFile {
public:
    THeldFile(const fs::path& path, DWORD access, DWORD sharing)
        : handle_(::CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "cannot hold " << path << " open: error " << ::GetLastError();
    }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;
    ~THeldFile()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }

private:
    HANDLE handle_;
};

// What stands at the name before the open.
enum class TSetup { Nothing, HeldForWriting, HeldForWritingSharing };

struct TOpenFailureRow {
    std::string_view Tag;
    TSetup Setup;
    std::string Name;  // under the scratch directory, unless it names a device
    bool Device;
    int Expected;
    std::string_view Reason;
};

void PrintTo(const TOpenFailureRow& row, std::ostream* out)
{
    *out << row.Tag;
}

const TOpenFailureRow OpenFailureRows[] = {
    {"held_open_for_writing", TSetup::HeldForWriting, "musor.txt", false, 32,
     "another program writes the file: the sharing violation is shown by its number"},
    {"held_for_writing_sharing_all", TSetup::HeldForWritingSharing, "musor.txt", false, 32,
     "the writer shares reading and writing, but the read shares reading only"},
    {"missing_folder", TSetup::Nothing, "no-such-folder/musor.txt", false, runtime::PathNotFound,
     "a folder on the way that is not there"},
    {"empty_name", TSetup::Nothing, "", true, runtime::PathNotFound,
     "Windows reads an empty name as a path that is not there"},
    {"nul_device", TSetup::Nothing, "NUL", true, runtime::FileAccessDenied,
     "a device opens, but is no disk file, and is refused"},
    {"not_utf8", TSetup::Nothing, "musor-\xFF.txt", false, 1113,
     "a name that is no UTF-8 names no file: the conversion's own code"},
};

class WindowsOpenFailureTest : public testing::TestWithParam<TOpenFailureRow> {};

TEST_P(WindowsOpenFailureTest, RecordsTheWindowsCode)
{
    const TOpenFailureRow& row = GetParam();
    const TScratchDirectory scratch("musor-runtime", test_support::AccentedFolder);
    const fs::path path = scratch.Write("musor.txt", "1\n");
    std::optional<THeldFile> held;
    if (row.Setup == TSetup::HeldForWriting) {
        held.emplace(path, GENERIC_WRITE, 0);
    } else if (row.Setup == TSetup::HeldForWritingSharing) {
        held.emplace(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    }
    const std::string name = row.Device ? row.Name : scratch.Name(row.Name);
    runtime::TTextFile file;
    ExpectFailedOpen(file, name, row.Expected, row.Reason);
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowsOpenFailureTest, testing::ValuesIn(OpenFailureRows), test_support::TTagName());

// Opened, the file may still be read by others, but not written.
TEST(WindowsFileSharingTest, SharesReadingOnly)
{
    const TScratchDirectory scratch("musor-runtime", test_support::AccentedFolder);
    const fs::path path = scratch.Write("musor.txt", "12\n");
    runtime::TTextFile file;
    file.Assign(Utf8Name(path));
    file.Reset();
    ASSERT_EQ(CheckedCode(file), 0) << path;

    const HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "another reader was kept out of " << path;
    if (reader != INVALID_HANDLE_VALUE) {
        ::CloseHandle(reader);
    }
    const HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = ::GetLastError();
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a writer got at " << path << " while it was read";
    if (writer != INVALID_HANDLE_VALUE) {
        ::CloseHandle(writer);
    } else {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(file.ReadInteger(), std::optional<std::int32_t>(12));
    file.Close();
}

// The name comes as UTF-8 and reaches Windows with its letters.
TEST(WindowsFileNameTest, OpensANameWithAccentedLetters)
{
    const TScratchDirectory scratch("musor-runtime");
    const fs::path folder = scratch.Path() / fs::path(u8"M\u0171sor \u00E9s ad\u00E1s");
    fs::create_directory(folder);
    std::ofstream(folder / "musor.txt", std::ios::binary) << "7\n";
    const std::string utf8 = Utf8Name(scratch.Path()) + "\\M\xC5\xB1sor \xC3\xA9s ad\xC3\xA1s";

    runtime::TTextFile file;
    file.Assign(utf8 + "\\musor.txt");
    file.Reset();
    EXPECT_EQ(CheckedCode(file), 0) << Printable(utf8);
    EXPECT_EQ(file.ReadInteger(), std::optional<std::int32_t>(7)) << Printable(utf8);
    file.Close();
}

// The bytes come as they are on disk: no CR LF made LF, no end at 0x1A.
TEST(WindowsBinaryReadTest, KeepsEveryByte)
{
    const std::string bytes = "1\r\n\x1A"
                              "2\r\r\n\n\x1A\x1A";
    const TScratchDirectory scratch("musor-runtime");
    const fs::path path = scratch.Write("musor.txt", bytes);
    runtime::TFileSource source;
    ASSERT_EQ(source.Open(Utf8Name(path).c_str()), 0) << path;
    std::string read(bytes.size() + 8, '\0');
    int errorCode = 0;
    std::size_t got = 0;
    while (const std::size_t piece = source.Read(std::span<char>(read).subspan(got), errorCode)) {
        got += piece;
    }
    read.resize(got);
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(Printable(read), Printable(bytes));
    EXPECT_EQ(source.Close(), 0);
}

// Answers that Wine never gives and the runtime must still take right: a
// call that fails and leaves no code, and an unknown file type with the last
// error left as an earlier call set it. The runtime reaches Windows through this program's
// import table, whose entries for these four calls are defined at the end of
// the file: each goes to Windows itself, unless a row has put its odd answer
// in for the length of one step.
enum class TOddAnswer {
    None,
    OpenFailsWithoutCode,
    UnknownTypeAfterAnOldCode,
    TypeQueryFails,
    ReadFailsWithoutCode,
    CloseFailsWithoutCode,
};

thread_local TOddAnswer OddAnswer = TOddAnswer::None;

class TOddAnswerScope {
public:
    explicit TOddAnswerScope(TOddAnswer answer) { OddAnswer = answer; }
    TOddAnswerScope(const TOddAnswerScope&) = delete;
    TOddAnswerScope& operator=(const TOddAnswerScope&) = delete;
    ~TOddAnswerScope() { OddAnswer = TOddAnswer::None; }
};

// Windows' own call of that name.
template <typename TCall>
TCall WindowsCall(const char* name)
{
    const FARPROC call = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name);
    // Through the function pointer type that converts to any other unwarned.
    return reinterpret_cast<TCall>(reinterpret_cast<void (*)()>(call));
}

HANDLE WINAPI OddCreateFile(LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE model)
{
    if (OddAnswer == TOddAnswer::OpenFailsWithoutCode) {
        ::SetLastError(NO_ERROR);
        return INVALID_HANDLE_VALUE;
    }
    static const auto createFile = WindowsCall<decltype(&::CreateFileW)>("CreateFileW");
    const HANDLE file = createFile(name, access, sharing, security, disposition, flags, model);
    if (file != INVALID_HANDLE_VALUE && OddAnswer == TOddAnswer::UnknownTypeAfterAnOldCode) {
        // What it leaves on success when told to open a file always.
        ::SetLastError(ERROR_ALREADY_EXISTS);
    }
    return file;
}

DWORD WINAPI OddGetFileType(HANDLE file)
{
    if (OddAnswer == TOddAnswer::UnknownTypeAfterAnOldCode) {
        // Succeeds, and so leaves the last error alone.
        return FILE_TYPE_UNKNOWN;
    }
    if (OddAnswer == TOddAnswer::TypeQueryFails) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    static const auto getFileType = WindowsCall<decltype(&::GetFileType)>("GetFileType");
    return getFileType(file);
}

BOOL WINAPI OddReadFile(HANDLE file, LPVOID into, DWORD wanted, LPDWORD got, LPOVERLAPPED overlapped)
{
    if (OddAnswer == TOddAnswer::ReadFailsWithoutCode) {
        if (got != nullptr) {
            *got = 0;
        }
        ::SetLastError(NO_ERROR);
        return FALSE;
    }
    static const auto readFile = WindowsCall<decltype(&::ReadFile)>("ReadFile");
    return readFile(file, into, wanted, got, overlapped);
}

BOOL WINAPI OddCloseHandle(HANDLE handle)
{
    static const auto closeHandle = WindowsCall<decltype(&::CloseHandle)>("CloseHandle");
    const BOOL closed = closeHandle(handle);
    if (OddAnswer == TOddAnswer::CloseFailsWithoutCode) {
        // The handle is gone all the same, as after a real failure.
        ::SetLastError(NO_ERROR);
        return FALSE;
    }
    return closed;
}

// Where the odd answer comes.
enum class TStep { Open, Read, Close };

struct TOddAnswerRow {
    std::string_view Tag;
    TOddAnswer Answer;
    TStep Step;
    int Expected;  // the code the step reports
    std::string_view Reason;
};

void PrintTo(const TOddAnswerRow& row, std::ostream* out)
{
    *out << row.Tag;
}

constexpr int GeneralFailure = ERROR_GEN_FAILURE;

const TOddAnswerRow OddAnswerRows[] = {
    {"open_fails_without_code", TOddAnswer::OpenFailsWithoutCode, TStep::Open, GeneralFailure,
     "CreateFileW fails and leaves no code: still a failure, never the 0 of an open without a handle"},
    {"unknown_type_after_an_old_code", TOddAnswer::UnknownTypeAfterAnOldCode, TStep::Open, runtime::FileAccessDenied,
     "an unknown type is no file, refused; the code CreateFileW left is no failure of GetFileType"},
    {"type_query_fails", TOddAnswer::TypeQueryFails, TStep::Open, 6,
     "GetFileType fails: its own code (ERROR_INVALID_HANDLE) is shown"},
    {"read_fails_without_code", TOddAnswer::ReadFailsWithoutCode, TStep::Read, GeneralFailure,
     "ReadFile fails and leaves no code: a failure, not the end of the data"},
    {"close_fails_without_code", TOddAnswer::CloseFailsWithoutCode, TStep::Close, GeneralFailure,
     "CloseHandle fails and leaves no code: still a failure for the check after it"},
};

class WindowsOddAnswerTest : public testing::TestWithParam<TOddAnswerRow> {};

TEST_P(WindowsOddAnswerTest, NeverReadsAsSuccess)
{
    const TOddAnswerRow& row = GetParam();
    const TScratchDirectory scratch("musor-runtime", test_support::AccentedFolder);
    const std::string name = Utf8Name(scratch.Write("musor.txt", "1\n"));
    const std::size_t before = test_support::OpenDescriptors();
    runtime::TFileSource source;
    int code = 0;
    if (row.Step == TStep::Open) {
        const TOddAnswerScope odd(row.Answer);
        code = source.Open(name.c_str());
    } else {
        ASSERT_EQ(source.Open(name.c_str()), 0) << Printable(name);
        if (row.Step == TStep::Read) {
            char byte = 0;
            const TOddAnswerScope odd(row.Answer);
            EXPECT_EQ(source.Read(std::span<char>(&byte, 1), code), 0u) << row.Reason;
        } else {
            const TOddAnswerScope odd(row.Answer);
            code = source.Close();
        }
    }
    EXPECT_EQ(code, row.Expected) << row.Reason;
    if (row.Step != TStep::Read) {
        EXPECT_FALSE(source.IsOpen()) << row.Reason;
    }
    EXPECT_EQ(source.Close(), 0) << row.Reason;
    EXPECT_EQ(test_support::OpenDescriptors(), before) << "a handle was kept; " << row.Reason;
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowsOddAnswerTest, testing::ValuesIn(OddAnswerRows), test_support::TTagName());

}  // namespace

// The import table's entries for the calls above: the runtime's calls, and
// every other call of them in this program, go through these.
extern "C" {
decltype(&::CreateFileW) __imp_CreateFileW = OddCreateFile;
decltype(&::GetFileType) __imp_GetFileType = OddGetFileType;
decltype(&::ReadFile) __imp_ReadFile = OddReadFile;
decltype(&::CloseHandle) __imp_CloseHandle = OddCloseHandle;
}
