// libFuzzer target over the schedule load: each input is the whole content
// of "musor.txt". The load runs once per input, read from memory through the
// text file's source seam (one input in sixteen through the program's own
// file source, from a file in memory, instead), with a reader buffer picked
// by the input: a tiny one, so that tokens, CR LF pairs and Ctrl-Z land
// across refills, or, for a quarter of the inputs, the full one the program
// uses. After the run the table, the count, the counter and the outcome are
// checked against the rules the load promises, and against a small
// independent model of the file format; any difference is a finding and
// stops the fuzzer with __builtin_trap(), after a line on stderr that says
// what broke.
//
// Reading outside the table, or writing past it, is ASan's to catch: the
// table is a global with red zones on both sides.

#include "runtime/byte_source.h"
#include "runtime/io_error.h"
#include "runtime/text_reader.h"
#include "schedule/load.h"
#include "schedule/table.h"
#include "schedule/tally.h"
#include "schedule/views.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

using schedule::Entries;
using schedule::EntryCount;
using schedule::MaxEntries;
using schedule::TScheduleEntry;
using TTable = std::array<TScheduleEntry, MaxEntries>;

[[noreturn]] void Violation(const char* what, std::size_t bufferSize)
{
    std::fprintf(stderr, "load_fuzzer: %s (reader buffer %zu bytes)\n", what, bufferSize);
    std::fflush(stderr);
    __builtin_trap();
}

// Equal entries are nearly always equal byte for byte, so memcmp settles
// the common case; the bytes past a text's length may differ, though, and
// then the entries are compared field by field.
bool SameSlots(const TScheduleEntry* a, const TScheduleEntry* b, std::size_t count) noexcept
{
    return std::memcmp(a, b, count * sizeof(TScheduleEntry)) == 0 || std::equal(a, a + count, b);
}

[[noreturn]] void SetUpFailure(const char* what)
{
    std::fprintf(stderr, "load_fuzzer: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

// ---------------------------------------------------------------- the model
//
// The file format, read straight from the bytes in memory: no buffer, no
// refills, nothing shared with the reader under test but the table's types.

constexpr char EndOfDataMark = '\x1A';
constexpr std::size_t TokenCap = 32;

int DigitValue(char c, unsigned base) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16 && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (base == 16 && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::int32_t> ModelParse(std::string_view token) noexcept
{
    std::size_t at = 0;
    unsigned base = 10;
    bool negative = false;
    if (!token.empty() && (token[0] == '$' || token[0] == 'x' || token[0] == 'X')) {
        base = 16;
        at = 1;
    } else if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        base = 16;
        at = 2;
    } else if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        at = 1;
    }
    if (at >= token.size()) {
        return std::nullopt;
    }
    // Saturates just above 32 bits: every value beyond is refused anyway.
    constexpr std::uint64_t Saturated = 0x1'0000'0001;
    std::uint64_t value = 0;
    for (; at < token.size(); ++at) {
        const int digit = DigitValue(token[at], base);
        if (digit < 0) {
            return std::nullopt;
        }
        value = std::min(value * base + static_cast<std::uint64_t>(digit), Saturated);
    }
    if (base == 16) {
        if (value > 0xFFFF'FFFF) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    if (negative) {
        if (value > 0x8000'0000) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    }
    if (value > 0x7FFF'FFFF) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

class TModelReader {
public:
    // The data is what comes before the first 0x1A, if there is one.
    explicit TModelReader(std::string_view bytes) noexcept : bytes_(bytes.substr(0, bytes.find(EndOfDataMark))) {}

    bool Failed() const noexcept { return failed_; }

    std::optional<std::int32_t> ReadInteger() noexcept
    {
        while (!AtEnd() && static_cast<unsigned char>(bytes_[at_]) <= 0x20) {
            ++at_;
        }
        if (AtEnd()) {
            return std::nullopt;
        }
        const std::size_t start = at_;
        while (!AtEnd() && static_cast<unsigned char>(bytes_[at_]) > 0x20 && at_ - start < TokenCap) {
            ++at_;
        }
        const std::optional<std::int32_t> value = ModelParse(bytes_.substr(start, at_ - start));
        if (!value) {
            failed_ = true;
            return 0;
        }
        return value;
    }

    // Into `text`, whose size is the capacity; returns the length.
    std::size_t ReadText(std::span<char> text) noexcept
    {
        std::size_t length = 0;
        while (length < text.size() && !AtEnd()) {
            const char c = bytes_[at_];
            if (c == '\n') {
                break;
            }
            if (c == '\r') {
                if (at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '\n') {
                    break;
                }
                ++at_;  // a lone CR is dropped
                continue;
            }
            text[length++] = c;
            ++at_;
        }
        return length;
    }

    void SkipLine() noexcept
    {
        const std::size_t lineEnd = bytes_.find('\n', at_);
        at_ = lineEnd == std::string_view::npos ? bytes_.size() : lineEnd + 1;
    }

private:
    bool AtEnd() const noexcept { return at_ >= bytes_.size(); }

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

enum class TOutcome { AllRead, Mismatch, CountError, EntryError };

struct TModelResult {
    TOutcome Outcome = TOutcome::AllRead;
    // The count read from the file; meaningless after a count error.
    std::int32_t Count = 0;
    // The counter after the load; meaningless after a count error.
    std::int32_t Counter = 0;
};

// Every slot empty, to copy and compare ranges of empty slots in one go.
const TTable& EmptyTable()
{
    static const TTable table{};
    return table;
}

std::size_t SlotsOf(std::int32_t count) noexcept
{
    return static_cast<std::size_t>(std::clamp(count, std::int32_t{0}, MaxEntries));
}

// Applies a load of `bytes` to `table`, the way the program must.
TModelResult ModelLoad(std::string_view bytes, TTable& table)
{
    TModelReader reader(bytes);
    TModelResult result;
    const std::optional<std::int32_t> count = reader.ReadInteger();
    reader.SkipLine();
    if (reader.Failed()) {
        result.Outcome = TOutcome::CountError;
        return result;
    }
    result.Count = count.value_or(0);
    const std::size_t slots = SlotsOf(result.Count);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        TScheduleEntry entry;
        bool present = true;
        for (std::uint8_t* field : {&entry.Station, &entry.Number2, &entry.Number3}) {
            const std::optional<std::int32_t> value = reader.ReadInteger();
            if (!value) {
                present = false;
                break;
            }
            *field = static_cast<std::uint8_t>(*value);
        }
        if (reader.Failed() || !present) {
            std::memcpy(static_cast<void*>(table.data() + slot), EmptyTable().data() + slot,
                        (slots - slot) * sizeof(TScheduleEntry));
            if (reader.Failed()) {
                result.Outcome = TOutcome::EntryError;
                return result;
            }
            break;
        }
        std::array<char, schedule::TextCapacity> text;
        std::string_view rest(text.data(), reader.ReadText(text));
        reader.SkipLine();
        if (!rest.empty()) {
            rest.remove_prefix(1);
        }
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            entry.TextAfter.Assign(rest);
        } else {
            entry.TextBefore.Assign(rest.substr(0, colon));
            entry.TextAfter.Assign(rest.substr(colon + 1));
        }
        // Into the slot field by field, not as a whole: the load writes its
        // slots in place, so the bytes past each text's length stay the
        // earlier file's in both tables, and the tables compare with memcmp.
        TScheduleEntry& into = table[slot];
        into.Station = entry.Station;
        into.Number2 = entry.Number2;
        into.Number3 = entry.Number3;
        into.TextBefore.Assign(entry.TextBefore.View());
        into.TextAfter.Assign(entry.TextAfter.View());
        ++result.Counter;
    }
    result.Outcome = result.Counter == result.Count ? TOutcome::AllRead : TOutcome::Mismatch;
    return result;
}

// ----------------------------------------------------------- the load's view

constexpr std::int32_t CounterBefore = -7;
// Negative, so that a load that keeps it has no slots to tally.
constexpr std::int32_t CountBefore = -424242;

class TRecordingView final : public schedule::TLoadView {
public:
    void SetCounter(std::int32_t value) override
    {
        ++setCalls_;
        highest_ = std::max(highest_, value);
        lowest_ = std::min(lowest_, value);
        counter_ = value;
    }
    std::int32_t ReadCounter() override { return counter_; }
    void ShowMessage(std::string_view text) override
    {
        ++messages_;
        message_ = text;
    }

    int SetCalls() const noexcept { return setCalls_; }
    std::int32_t Highest() const noexcept { return highest_; }
    std::int32_t Lowest() const noexcept { return lowest_; }
    std::int32_t Counter() const noexcept { return counter_; }
    int Messages() const noexcept { return messages_; }
    const std::string& Message() const noexcept { return message_; }

private:
    std::int32_t counter_ = CounterBefore;
    int setCalls_ = 0;
    std::int32_t highest_ = INT32_MIN;
    std::int32_t lowest_ = INT32_MAX;
    int messages_ = 0;
    std::string message_;
};

// ------------------------------------------------------------- the harness

// An earlier file's table: every slot filled and different from its
// neighbours, so a stray write, a shifted one or a missing clear shows.
const TTable& EarlierTable()
{
    static const TTable table = [] {
        TTable t;
        for (std::size_t slot = 0; slot < t.size(); ++slot) {
            t[slot].Station = static_cast<std::uint8_t>(slot * 7 + 3);
            t[slot].Number2 = static_cast<std::uint8_t>(slot);
            t[slot].Number3 = static_cast<std::uint8_t>(slot >> 8);
            t[slot].TextBefore.Assign("earlier");
            t[slot].TextAfter.Assign(std::to_string(slot));
        }
        return t;
    }();
    return table;
}

bool IsNamedErrorText(std::string_view text)
{
    static constexpr std::array<std::string_view, 7> Named{
        "File not found",          "Invalid filename", "Too many open files",   "File access denied",
        "Read beyond end of file", "Disk full",        "Invalid numeric input",
    };
    return std::find(Named.begin(), Named.end(), text) != Named.end();
}

// Puts the earlier file's entries back into the first `count` slots of
// `table`: the rest still hold them. A load writes only within its count's
// reach, and every run checks that the slots beyond it are as they were,
// so a whole table need not be copied per input.
// memcpy, not std::copy: under ASan a memmove is copied byte by byte.
void RestoreEarlier(TTable& table, std::size_t count) noexcept
{
    std::memcpy(static_cast<void*>(table.data()), EarlierTable().data(), count * sizeof(TScheduleEntry));
}

constexpr std::uint32_t FullCheckEvery = 16;
constexpr std::size_t NearSlots = 8;

// The slots of the table that may differ from the earlier file's: all of
// them at first, then the reach of the latest load.
std::size_t LoadedReach = MaxEntries;

void RunAndCheck(std::size_t bufferSize, const TTable& expectedTable, const TModelResult& model)
{
    RestoreEarlier(Entries, LoadedReach);
    LoadedReach = MaxEntries;
    EntryCount = CountBefore;
    TRecordingView view;
    int errors = 0;
    int errorCode = 0;
    try {
        schedule::LoadSchedule(view, bufferSize);
    } catch (const runtime::TIoError& error) {
        ++errors;
        errorCode = error.Code();
        if (!IsNamedErrorText(error.what())) {
            Violation("an I/O error whose text is none of the named ones", bufferSize);
        }
        if (error.what() != runtime::IoErrorText(error.Code())) {
            Violation("an I/O error whose text is not the one of its code", bufferSize);
        }
    } catch (const std::exception&) {
        Violation("the load threw something other than an I/O error", bufferSize);
    } catch (...) {
        Violation("the load threw something other than an I/O error", bufferSize);
    }

    if (schedule::DataFile.IsOpen()) {
        Violation("the schedule file was left open", bufferSize);
    }
    if (errors + view.Messages() != 1) {
        Violation("the load did not end in exactly one outcome", bufferSize);
    }
    if (view.Messages() == 1 && view.Message() != schedule::AllReadMessage &&
        view.Message() != schedule::MismatchMessage) {
        Violation("the outcome message is neither of the two", bufferSize);
    }
    if (errors == 1 && errorCode != runtime::InvalidNumericInput) {
        Violation("content alone gave an I/O error other than invalid numeric input", bufferSize);
    }

    // Nothing beyond the slots this count may reach is touched, whatever the
    // outcome; a count that failed reaches none. The slots just past the
    // reach, where a write one too far lands, are compared at every input;
    // all of them (a hundred kilobytes, most of an input's time) at the
    // first input and one in FullCheckEvery after it.
    const bool countRead = model.Outcome != TOutcome::CountError;
    const std::size_t reach = countRead ? SlotsOf(model.Count) : 0;
    static std::uint32_t runs = 0;
    const bool fullCheck = runs++ % FullCheckEvery == 0;
    const std::size_t checked = fullCheck ? Entries.size() - reach : std::min(NearSlots, Entries.size() - reach);
    if (!SameSlots(Entries.data() + reach, EarlierTable().data() + reach, checked)) {
        Violation(fullCheck && runs > 1 ? "a slot beyond the count's reach was changed, by this input or one of "
                                          "the fifteen before it (replay them one by one)"
                                        : "a slot beyond the count's reach was changed",
                  bufferSize);
    }
    LoadedReach = reach;

    if (!countRead) {
        if (EntryCount != CountBefore || view.SetCalls() != 0 || view.Counter() != CounterBefore) {
            Violation("a count that could not be read changed the count or the counter", bufferSize);
        }
    } else {
        if (view.SetCalls() > 0 && (view.Lowest() < 0 || view.Highest() > static_cast<std::int32_t>(reach))) {
            Violation("the counter left 0..min(count, table size)", bufferSize);
        }
        // After a stop, from the counter's value up to the count's reach the
        // slots are empty: no earlier file shows through.
        if (view.Counter() >= 0 && static_cast<std::size_t>(view.Counter()) < reach &&
            !SameSlots(Entries.data() + view.Counter(), EmptyTable().data(),
                       reach - static_cast<std::size_t>(view.Counter()))) {
            Violation("after a stop, a slot past the counter still holds data", bufferSize);
        }
        if (view.Messages() == 1 && (view.Message() == schedule::AllReadMessage) != (view.Counter() == EntryCount)) {
            Violation("the outcome message does not match counter against count", bufferSize);
        }
    }

    // The independent model of the format.
    const bool modelError = model.Outcome == TOutcome::CountError || model.Outcome == TOutcome::EntryError;
    if ((errors == 1) != modelError) {
        Violation(errors == 1 ? "an I/O error where the format allows none"
                              : "no I/O error for a token that breaks the number rules",
                  bufferSize);
    }
    if (countRead && EntryCount != model.Count) {
        Violation("the count differs from the file's first number", bufferSize);
    }
    if (countRead && view.Counter() != model.Counter) {
        Violation("the counter differs from the entries the file holds", bufferSize);
    }
    if (view.Messages() == 1 && (view.Message() == schedule::AllReadMessage) != (model.Outcome == TOutcome::AllRead)) {
        Violation("the outcome message differs from the file's", bufferSize);
    }
    // Beyond the reach both tables hold the earlier file's entries: the
    // load's were checked above, and the model writes nowhere else.
    if (!SameSlots(Entries.data(), expectedTable.data(), reach)) {
        for (std::size_t slot = 0; slot < reach; ++slot) {
            if (Entries[slot] != expectedTable[slot]) {
                std::fprintf(stderr, "load_fuzzer: slot %zu (entry %zu) differs\n", slot, slot + 1);
                break;
            }
        }
        Violation("the table differs from what the file holds", bufferSize);
    }

    // The tally reads the table through the same count; it must agree.
    schedule::TStationCounts expectedCounts{};
    for (std::size_t slot = 0; slot < SlotsOf(EntryCount); ++slot) {
        const std::uint8_t station = expectedTable[slot].Station;
        if (station >= 1 && station <= 3) {
            ++expectedCounts[station - 1u];
        }
    }
    if (schedule::CountStations() != expectedCounts) {
        Violation("the station tally differs from the table's stations", bufferSize);
    }
}

// ------------------------------------------------------------ the sources

// The load names the file it opens; it must be the schedule's.
void CheckOpenedName(const char* name)
{
    if (std::strcmp(name, schedule::ScheduleFileName) != 0) {
        std::fprintf(stderr, "load_fuzzer: the load opened %s\n", name);
        std::fflush(stderr);
        __builtin_trap();
    }
}

// The input as the load's file, read from memory: nothing is written or
// opened on disk, so an input costs what the load costs. The load reaches
// it as it reaches a file, by binding and opening "musor.txt".
class TInputSource final : public runtime::TNamedSource {
public:
    void Use(std::string_view bytes) noexcept { bytes_ = bytes; }

    int Open(const char* name) noexcept override
    {
        CheckOpenedName(name);
        rest_ = bytes_;
        open_ = true;
        return 0;
    }
    int Close() noexcept override
    {
        open_ = false;
        return 0;
    }
    bool IsOpen() const noexcept override { return open_; }
    std::size_t Read(std::span<char> into, int& /*errorCode*/) override
    {
        if (!open_) {
            return 0;
        }
        const std::size_t count = std::min(into.size(), rest_.size());
        std::memcpy(into.data(), rest_.data(), count);
        rest_.remove_prefix(count);
        return count;
    }

private:
    std::string_view bytes_;
    std::string_view rest_;
    bool open_ = false;
};

// The input as a real file: written into a file in memory, which the
// program's own file source opens by its /proc/self/fd name whenever the
// load opens "musor.txt", so that its open, checks, reads and close are
// fuzzed too, with no folder of the fuzzer's own.
class TRealFileSource final : public runtime::TNamedSource {
public:
    void Use(std::string_view bytes)
    {
        if (fd_ < 0) {
            fd_ = ::memfd_create("musor.txt", MFD_CLOEXEC);
            if (fd_ < 0) {
                SetUpFailure("cannot make a file in memory");
            }
            path_ = "/proc/self/fd/" + std::to_string(fd_);
        }
        if (::ftruncate(fd_, 0) != 0) {
            SetUpFailure("cannot empty the file in memory");
        }
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t written = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                SetUpFailure("cannot write the file in memory");
            }
            done += static_cast<std::size_t>(written);
        }
    }

    int Open(const char* name) noexcept override
    {
        CheckOpenedName(name);
        return file_.Open(path_.c_str());
    }
    int Close() noexcept override { return file_.Close(); }
    bool IsOpen() const noexcept override { return file_.IsOpen(); }
    std::size_t Read(std::span<char> into, int& errorCode) override { return file_.Read(into, errorCode); }

private:
    int fd_ = -1;
    std::string path_;
    runtime::TFileSource file_;
};

// How an input is read is picked by a hash of its size and first bytes:
// by the input alone, so that a replay takes the same way, and changed by
// nearly every mutation.
std::uint32_t WayOf(std::string_view bytes) noexcept
{
    std::uint32_t hash = 2166136261U ^ static_cast<std::uint32_t>(bytes.size());
    for (const char c : bytes.substr(0, 16)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return hash;
}

// One input in this many goes through a real file instead of memory.
constexpr std::uint32_t FileEvery = 16;

// Buffer sizes around the token cap and the smallest ones, where refills
// split the most; beside them the full buffer, for a quarter of the inputs.
constexpr std::array<std::size_t, 12> TinyBufferSizes{1, 2, 3, 4, 5, 7, 8, 16, 31, 32, 33, 64};
constexpr std::size_t FullBufferShare = 4;
constexpr std::size_t MaxRefillsPerInput = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static TInputSource memory;
    static TRealFileSource file;
    const std::uint32_t way = WayOf(bytes);
    if (way % FileEvery == 0) {
        file.Use(bytes);
        schedule::DataFile.UseSource(&file);
    } else {
        memory.Use(bytes);
        schedule::DataFile.UseSource(&memory);
    }

    static TTable expectedTable;
    static std::size_t modelReach = MaxEntries;
    RestoreEarlier(expectedTable, modelReach);
    const TModelResult model = ModelLoad(bytes, expectedTable);
    modelReach = model.Outcome == TOutcome::CountError ? 0 : SlotsOf(model.Count);

    // A long input through a tiny buffer costs a refill (through a file, a
    // system call) per few bytes; past a few KiB the buffer grows with the
    // input, still far below full.
    const std::size_t choice = way / FileEvery % (TinyBufferSizes.size() + FullBufferShare);
    const std::size_t bufferSize = choice < TinyBufferSizes.size()
        ? std::max(TinyBufferSizes[choice], size / MaxRefillsPerInput)
        : runtime::TTextReader::MaxBufferSize;
    RunAndCheck(bufferSize, expectedTable, model);
    return 0;
}
