#pragma once

#include "runtime/byte_source.h"
#include "runtime/short_string.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace runtime {

// Reads numbers, text parts and line ends from a byte source, through a
// buffer of fixed size: memory use does not depend on the data. Bytes are
// never decoded.
//
// Reading rules:
//  - A blank is any byte 0x00..0x20. A line end is LF, or CR LF.
//  - End of data is the end of the source, or a byte 0x1A (Ctrl-Z). No read
//    ever moves past a 0x1A: once it is next, every read finds end of data.
//  - ReadInteger skips blanks (line ends included). At end of data it
//    returns nullopt (a number that reads as 0, with no error). Otherwise it
//    takes a token of the following bytes above 0x20, at most
//    MaxTokenLength of them (the rest of a longer run begins the next
//    read), and leaves the blank that ended it unread. A token that
//    ParseInteger refuses records InvalidNumericInput and reads as 0.
//  - ReadText takes the bytes up to the line end, without consuming the
//    line end, dropping a CR that is not followed by LF, and stops early
//    when `into` is full or at end of data.
//  - SkipLine consumes everything up to and including the next LF (a lone
//    CR is passed over like any other byte); at end of data it does nothing.
//
// Errors are not thrown where they happen: a failure records its code, and
// reads go on (with unspecified results) until CheckIo turns the code
// recorded most recently into a TIoError.
class TTextReader {
public:
    static constexpr std::size_t MaxBufferSize = 64 * 1024;
    static constexpr std::size_t MaxTokenLength = 32;
    static constexpr char EndOfDataMark = '\x1A';

    // bufferSize is clamped to 1..MaxBufferSize; tests use tiny ones to put
    // every rule across a refill.
    explicit TTextReader(TByteSource& source, std::size_t bufferSize = MaxBufferSize) noexcept;
    TTextReader(const TTextReader&) = delete;
    TTextReader& operator=(const TTextReader&) = delete;

    // Starts over on `source`: forgets buffered bytes and any pending error.
    void Restart(TByteSource& source, std::size_t bufferSize = MaxBufferSize) noexcept;

    // Nearly every number of a schedule is a blank or two and a few plain
    // digits, with the blank that ends them already in the buffer: those are
    // read here, in place, with nothing copied. Anything else (a longer run
    // of blanks, a sign, a hex prefix, a tenth digit, a byte that is no
    // digit, 0x1A, a token that reaches the end of the buffer) is read by
    // the general way, from where this one started.
    std::optional<std::int32_t> ReadInteger() noexcept
    {
        const char* const begin = buffer_.data() + head_;
        // With room in the buffer for two blanks, the longest plain number
        // and the blank after it, no byte looked at here lies past the
        // bytes read; near the end of them the general way reads.
        if (tail_ - head_ > 2 + PlainDigits) {
            std::size_t at = 0;
            if (IsBlank(begin[0]) && begin[0] != EndOfDataMark) {
                at = IsBlank(begin[1]) && begin[1] != EndOfDataMark ? 2 : 1;
            }
            const std::size_t first = at;
            std::uint32_t value = 0;
            while (at < first + PlainDigits && begin[at] >= '0' && begin[at] <= '9') {
                value = value * 10 + static_cast<std::uint32_t>(begin[at] - '0');
                ++at;
            }
            if (at > first && IsBlank(begin[at])) {
                head_ += at;
                return static_cast<std::int32_t>(value);
            }
        }
        // The general way fills a plain int and tells by its result whether
        // there was a number, rather than returning an optional: both ways
        // then end in the same plain value.
        std::int32_t read;
        if (!ReadIntegerAnyForm(read)) {
            return std::nullopt;
        }
        return read;
    }
    std::size_t ReadText(std::span<char> into) noexcept;
    template <std::size_t Capacity>
    void ReadText(TShortString<Capacity>& into) noexcept
    {
        std::array<char, Capacity> bytes;
        into.Assign({bytes.data(), ReadText(std::span<char>(bytes))});
    }
    // ReadText without the copy where it can: the bytes it reads, viewed in
    // the buffer itself when they lie there unbroken, else copied into
    // `spare` (whose size is the capacity) and viewed there. A view into the
    // buffer holds until the next read.
    std::string_view ReadTextView(std::span<char> spare) noexcept;
    void SkipLine() noexcept
    {
        // Most often the text part stopped right at the line end.
        if (tail_ - head_ >= 2) {
            const char* const p = buffer_.data() + head_;
            if (p[0] == '\n') {
                ++head_;
                return;
            }
            if (p[0] == '\r' && p[1] == '\n') {
                head_ += 2;
                return;
            }
        }
        SkipLineAnyForm();
    }

    // Forgets the buffered bytes and reads nothing more from the source, so
    // that every later read finds end of data; the pending error is kept.
    // For a source that has been closed under the reader.
    void Stop() noexcept;

    // Records an error found outside the reader (opening, closing).
    void RecordError(int code) noexcept;
    int PendingError() const noexcept { return pendingError_; }
    // Throws TIoError for the pending error, if any, and clears it.
    void CheckIo()
    {
        if (pendingError_ != 0) {
            ThrowPending();
        }
    }

private:
    // Up to this many decimal digits cannot pass INT32_MAX.
    static constexpr std::size_t PlainDigits = 9;
    static constexpr bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

    // ReadInteger and SkipLine past their common cases.
    // False at end of data; else `value` is set.
    bool ReadIntegerAnyForm(std::int32_t& value) noexcept;
    void SkipLineAnyForm() noexcept;
    [[noreturn]] void ThrowPending();
    // Makes at least one unread byte available; false at the end of the
    // source (or after a read failure, which is recorded).
    bool Fill() noexcept;
    // Keeps the one unread byte and makes the byte after it available as
    // well, so that a CR can be told from a CR LF without consuming either;
    // false at the end of the source.
    bool FillBehind() noexcept;
    // Reads the source into the buffer from `at` on; false when it gave
    // nothing.
    bool ReadSource(std::size_t at) noexcept;
    // Passes over blanks; true when a byte above 0x20 is next, false at end
    // of data.
    bool SkipBlanks() noexcept;

    TByteSource* source_;
    std::size_t bufferSize_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    bool sourceDone_ = false;
    int pendingError_ = 0;
    // One byte beyond the largest buffer: the room FillBehind moves the
    // unread byte into.
    std::array<char, MaxBufferSize + 1> buffer_;
};

// Inline, as ReadInteger and SkipLine are: each runs once or more per
// entry, and a call would send the reader's place through memory around it.
namespace detail {

// Sixteen bytes at a time, through the vector extension that GCC and clang
// offer on every target: the offset of the first LF, CR or 0x1A among them
// (the bytes that stop a text part), or 16 when there is none. Each lane of
// the comparison is 0x00 or 0xFF, so the first set lane is exactly the
// first such byte.
using TSixteenBytes = unsigned char __attribute__((vector_size(16)));

inline std::size_t FirstTextStop(const char* bytes) noexcept
{
    TSixteenBytes v;
    std::memcpy(&v, bytes, sizeof v);
    const auto stops = (v == '\n') | (v == '\r') | (v == static_cast<unsigned char>(0x1A));
    std::uint64_t halves[2];
    static_assert(sizeof stops == sizeof halves);
    std::memcpy(halves, &stops, sizeof halves);
    const auto firstIn = [](std::uint64_t half) noexcept {
        // Memory order is bit order only on a little-endian machine.
        if constexpr (std::endian::native == std::endian::little) {
            return static_cast<std::size_t>(std::countr_zero(half)) / 8;
        } else {
            return static_cast<std::size_t>(std::countl_zero(half)) / 8;
        }
    };
    if (halves[0] != 0) {
        return firstIn(halves[0]);
    }
    if (halves[1] != 0) {
        return 8 + firstIn(halves[1]);
    }
    return 16;
}

// How many of the `available` bytes at `p` are text before the first LF, CR
// or 0x1A, counted at least up to `room`: in whole groups of sixteen as long
// as the bytes read hold them (so the count may pass the room, never the
// bytes read), then byte by byte.
inline std::size_t TextRun(const char* p, std::size_t available, std::size_t room) noexcept
{
    std::size_t taken = 0;
    while (taken < room && available - taken >= 16) {
        const std::size_t stop = FirstTextStop(p + taken);
        taken += stop;
        if (stop < 16) {
            return taken;
        }
    }
    while (taken < room && p[taken] != '\n' && p[taken] != '\r' && p[taken] != TTextReader::EndOfDataMark) {
        ++taken;
    }
    return taken;
}

}  // namespace detail

inline std::string_view TTextReader::ReadTextView(std::span<char> spare) noexcept
{
    // In place when the text part lies unbroken in the buffer: it ends
    // there (at LF, 0x1A or a CR with its LF) or fills the capacity there.
    // A lone CR to drop or a refill to wait for sends it the general way,
    // from the same place; nothing is consumed before that choice.
    const char* const p = buffer_.data() + head_;
    const std::size_t available = tail_ - head_;
    const std::size_t room = std::min(available, spare.size());
    std::size_t taken = detail::TextRun(p, available, room);
    const bool full = taken >= spare.size();
    const bool ended = taken < available &&
        (p[taken] == '\n' || p[taken] == EndOfDataMark ||
         (p[taken] == '\r' && taken + 1 < available && p[taken + 1] == '\n'));
    if (full || ended) {
        taken = std::min(taken, spare.size());
        head_ += taken;
        return {p, taken};
    }
    return {spare.data(), ReadText(spare)};
}

}  // namespace runtime
