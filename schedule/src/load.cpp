#include "schedule/load.h"

#include "runtime/text_file.h"
#include "schedule/table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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
        std::fill(Entries.begin() + static_cast<std::ptrdiff_t>(first_),
                  Entries.begin() + static_cast<std::ptrdiff_t>(end_), TScheduleEntry{});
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
    const std::array<std::uint8_t*, 3> fields{&entry.Station, &entry.Number2, &entry.Number3};
    for (std::uint8_t* field : fields) {
        const std::optional<std::int32_t> value = DataFile.ReadInteger();
        if (!value) {
            return false;
        }
        // Only the low eight bits are kept: 257 is station 1.
        *field = static_cast<std::uint8_t>(*value);
    }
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
        const auto slots =
            static_cast<std::size_t>(std::clamp(EntryCount, std::int32_t{0}, MaxEntries));
        TUnfinishedSlots unfinished(slots);
        while (unfinished.First() < slots) {
            TScheduleEntry entry;
            const bool present = ReadNumbers(entry);
            // A read that failed looks like the end of the data too; the
            // failure must win over a missing entry.
            DataFile.CheckIo();
            if (!present) {
                break;
            }
            TEntryText lineText;
            DataFile.ReadText(lineText);
            DataFile.SkipLine();
            DataFile.CheckIo();
            SplitText(lineText.View(), entry);

            Entries[unfinished.First()] = entry;
            view.SetCounter(view.ReadCounter() + 1);
            unfinished.Finished();
        }
    }

    view.ShowMessage(view.ReadCounter() == EntryCount ? AllReadMessage : MismatchMessage);

    DataFile.Close();
    DataFile.CheckIo();
}

}  // namespace schedule
