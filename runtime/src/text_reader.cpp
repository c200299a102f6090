#include "runtime/text_reader.h"

#include "runtime/io_error.h"
#include "runtime/number.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace runtime {

namespace {

// Eight bytes at a time: whether any of them is above 0x20 or is 0x1A, the
// two things that end a run of blanks. Exact, so the byte loop after it
// only has to find which one. Without it a long run of blanks would cost a
// branch per byte, far behind memchr.
constexpr std::uint64_t EachByte(unsigned char value) noexcept
{
    return 0x0101010101010101ULL * value;
}

bool EndsBlankRun(const char* bytes) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    // The high bit of each byte: set when the byte is 0x21..0x7F (by the
    // sum, which cannot carry between bytes) or 0x80..0xFF (by itself).
    const std::uint64_t aboveBlank = (((word & EachByte(0x7F)) + EachByte(0x7F - 0x20)) | word) & EachByte(0x80);
    // The usual test for a zero byte, applied to the bytes xor 0x1A.
    const std::uint64_t marked = word ^ EachByte(0x1A);
    const std::uint64_t markFound = (marked - EachByte(0x01)) & ~marked & EachByte(0x80);
    return (aboveBlank | markFound) != 0;
}

constexpr std::size_t ClampBufferSize(std::size_t bufferSize) noexcept
{
    return std::clamp<std::size_t>(bufferSize, 1, TTextReader::MaxBufferSize);
}

}  // namespace

// The buffer is left uninitialised: only bytes between head_ and tail_ are
// ever read, and it is large.
TTextReader::TTextReader(TByteSource& source, std::size_t bufferSize) noexcept
    : source_(&source), bufferSize_(ClampBufferSize(bufferSize))
{}

void TTextReader::Restart(TByteSource& source, std::size_t bufferSize) noexcept
{
    source_ = &source;
    bufferSize_ = ClampBufferSize(bufferSize);
    head_ = 0;
    tail_ = 0;
    sourceDone_ = false;
    pendingError_ = 0;
}

bool TTextReader::ReadSource(std::size_t at) noexcept
{
    int code = 0;
    std::size_t got = source_->Read(std::span<char>(buffer_.data() + at, bufferSize_), code);
    // A source may not claim more than it was asked for; should one do it
    // anyway, the claim is not believed past the buffer.
    got = std::min(got, bufferSize_);
    if (got == 0) {
        sourceDone_ = true;
        RecordError(code);
        return false;
    }
    tail_ = at + got;
    return true;
}

bool TTextReader::Fill() noexcept
{
    if (head_ < tail_) {
        return true;
    }
    head_ = 0;
    tail_ = 0;
    return !sourceDone_ && ReadSource(0);
}

bool TTextReader::FillBehind() noexcept
{
    if (tail_ - head_ >= 2) {
        return true;
    }
    if (sourceDone_) {
        return false;
    }
    buffer_[0] = buffer_[head_];
    head_ = 0;
    tail_ = 1;
    return ReadSource(1);
}

bool TTextReader::SkipBlanks() noexcept
{
    while (Fill()) {
        const char* const begin = buffer_.data() + head_;
        const char* const end = buffer_.data() + tail_;
        const char* p = begin;
        while (end - p >= 8 && !EndsBlankRun(p)) {
            p += 8;
        }
        // 0x1A is a blank too, but it ends the data and is never passed.
        while (p != end && IsBlank(*p) && *p != EndOfDataMark) {
            ++p;
        }
        head_ += static_cast<std::size_t>(p - begin);
        if (p != end) {
            return *p != EndOfDataMark;
        }
    }
    return false;
}

bool TTextReader::ReadIntegerAnyForm(std::int32_t& value) noexcept
{
    if (!SkipBlanks()) {
        return false;
    }
    std::array<char, MaxTokenLength> token;
    std::size_t length = 0;
    while (length < MaxTokenLength && Fill()) {
        const char* const p = buffer_.data() + head_;
        const std::size_t room = std::min(tail_ - head_, MaxTokenLength - length);
        std::size_t taken = 0;
        // 0x1A is a blank, so the token also stops in front of it.
        while (taken < room && !IsBlank(p[taken])) {
            ++taken;
        }
        std::memcpy(token.data() + length, p, taken);
        length += taken;
        head_ += taken;
        if (taken < room) {
            break;  // the blank that ended the token stays unread
        }
    }
    const std::optional<std::int32_t> parsed = ParseInteger({token.data(), length});
    if (!parsed) {
        RecordError(InvalidNumericInput);
    }
    value = parsed.value_or(0);
    return true;
}

std::size_t TTextReader::ReadText(std::span<char> into) noexcept
{
    std::size_t length = 0;
    while (length < into.size() && Fill()) {
        const char* const p = buffer_.data() + head_;
        const std::size_t available = tail_ - head_;
        const std::size_t room = std::min(available, into.size() - length);
        const std::size_t taken = std::min(detail::TextRun(p, available, room), room);
        std::memcpy(into.data() + length, p, taken);
        length += taken;
        head_ += taken;
        if (taken == room) {
            continue;
        }
        if (p[taken] != '\r') {
            break;  // LF or 0x1A, both left unread
        }
        // A CR is a line end only with the LF after it, and then both stay
        // for the line skip; a lone CR is dropped.
        if (FillBehind() && buffer_[head_ + 1] == '\n') {
            break;
        }
        ++head_;
    }
    return length;
}

void TTextReader::SkipLineAnyForm() noexcept
{
    while (Fill()) {
        const char* const begin = buffer_.data() + head_;
        const std::size_t available = tail_ - head_;
        const auto* const lineEnd = static_cast<const char*>(std::memchr(begin, '\n', available));
        const std::size_t before = lineEnd != nullptr ? static_cast<std::size_t>(lineEnd - begin) : available;
        const auto* const mark = static_cast<const char*>(std::memchr(begin, EndOfDataMark, before));
        if (mark != nullptr) {
            head_ += static_cast<std::size_t>(mark - begin);
            return;
        }
        if (lineEnd != nullptr) {
            head_ += before + 1;
            return;
        }
        head_ = tail_;
    }
}

void TTextReader::Stop() noexcept
{
    head_ = 0;
    tail_ = 0;
    sourceDone_ = true;
}

void TTextReader::RecordError(int code) noexcept
{
    if (code != 0) {
        pendingError_ = code;
    }
}

void TTextReader::ThrowPending()
{
    const int code = pendingError_;
    pendingError_ = 0;
    throw TIoError(code);
}

}  // namespace runtime
