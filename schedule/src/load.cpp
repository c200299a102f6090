#include "schedule/load.h"

#include "runtime/text_file.h"
#include "schedule/table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace schedule {

namespace {

// Empties the slots from the first unfinished entry up to the end of the
// range being loaded when the reading loop is left, by any path. A file
// that ends early or fails part-way must not leave an earlier file's
// entries among the counted slots; after a complete read there is nothing
// left to empty.
class TUnfinishedSlots {
public:
    explicit TUnfinishedSlots(std::size_t end) noexcept : end_(end) {}
    TUnfinishedSlots(const TUnfinishedSlots&) = delete;
    TUnfinishedSlots& operator=(const TUnfinishedSlots&) = delete;
    ~TUnfinishedSlots()
    {
        // An empty entry is all zero bytes (zero numbers, two texts of
        // length 0), so the range is cleared in one go rather than slot by
        // slot.
        static_assert(std::is_trivially_copyable_v<TScheduleEntry>);
        if (first_ < end_) {
            std::memset(static_cast<void*>(Entries.data() + first_), 0, (end_ - first_) * sizeof(TScheduleEntry));
        }
    }

    std::size_t First() const noexcept { return first_; }
    void Finished() noexcept { ++first_; }

private:
    std::size_t first_ = 0;
    std::size_t end_;
};

// The station and the two numbers after it. False when the data ends where
// one of them should begin: that entry is missing, not zero.
bool ReadNumbers(TScheduleEntry& entry) noexcept
{
    std::array<std::int32_t, 3> values{};
    for (std::int32_t& value : values) {
        const std::optional<std::int32_t> read = DataFile.ReadInteger();
        if (!read) {
            return false;
        }
        value = *read;
    }
    // Only the low eight bits are kept: 257 is station 1.
    entry.Station = static_cast<std::uint8_t>(values[0]);
    entry.Number2 = static_cast<std::uint8_t>(values[1]);
    entry.Number3 = static_cast<std::uint8_t>(values[2]);
    return true;
}

void SplitText(std::string_view lineText, TScheduleEntry& entry) noexcept
{
    // The first byte is the separator after the third number.
    if (!lineText.empty()) {
        lineText.remove_prefix(1);
    }
    const std::size_t colon = lineText.find(':');
    if (colon == std::string_view::npos) {
        entry.TextBefore.Assign({});
        entry.TextAfter.Assign(lineText);
    } else {
        entry.TextBefore.Assign(lineText.substr(0, colon));
        entry.TextAfter.Assign(lineText.substr(colon + 1));
    }
}

}  // namespace

void LoadSchedule(TLoadView& view, std::size_t bufferSize)
{
    DataFile.Assign(ScheduleFileName);
    DataFile.Reset(bufferSize);
    const runtime::TCloseOnExit closeOnExit(DataFile);
    DataFile.CheckIo();

    const std::optional<std::int32_t> count = DataFile.ReadInteger();
    DataFile.SkipLine();
    DataFile.CheckIo();
    // Only a count that was read cleanly replaces the old one. A file with
    // no number at all announces no entries.
    EntryCount = count.value_or(0);

    view.SetCounter(0);
    {
        const auto slots = static_cast<std::size_t>(std::clamp(EntryCount, std::int32_t{0}, MaxEntries));
        TUnfinishedSlots unfinished(slots);
        while (unfinished.First() < slots) {
            // Read in place: should the entry fail, its slot is among the
            // unfinished ones that are emptied.
            TScheduleEntry& entry = Entries[unfinished.First()];
            const bool present = ReadNumbers(entry);
            // A read that failed looks like the end of the data too; the
            // failure must win over a missing entry.
            DataFile.CheckIo();
            if (!present) {
                break;
            }
            // The line text is split where the reader holds it, before the
            // line skip moves on, rather than copied into a short string of
            // its own and read back from there: its bytes are copied once,
            // into the slot. Should the check below fail, the slot is
            // emptied anyway.
            std::array<char, TextCapacity> spare;
            SplitText(DataFile.ReadTextView(spare), entry);
            DataFile.SkipLine();
            DataFile.CheckIo();

            view.SetCounter(view.ReadCounter() + 1);
            unfinished.Finished();
        }
    }

    view.ShowMessage(view.ReadCounter() == EntryCount ? AllReadMessage : MismatchMessage);

    DataFile.Close();
    DataFile.CheckIo();
}

}  // namespace schedule
