#pragma once

#include "runtime/short_string.h"
#include "runtime/text_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace schedule {

inline constexpr std::size_t TextCapacity = 50;
using TEntryText = runtime::TShortString<TextCapacity>;

// One line of the schedule. The numbers keep the low eight bits of what
// was read (257 is stored as 1).
struct TScheduleEntry {
    std::uint8_t Station = 0;
    std::uint8_t Number2 = 0;
    std::uint8_t Number3 = 0;
    TEntryText TextBefore;
    TEntryText TextAfter;

    friend bool operator==(const TScheduleEntry&, const TScheduleEntry&) = default;
};

inline constexpr std::int32_t MaxEntries = 1000;

// The program's whole data store, alive for the whole run. The k-th entry
// of the file is in Entries[k - 1]; EntryCount is the count announced by
// the latest load that read one, 0 before any.
extern std::array<TScheduleEntry, MaxEntries> Entries;
extern std::int32_t EntryCount;
extern runtime::TTextFile DataFile;

// The slots 1..EntryCount, within the table: empty for a count of 0 or
// below, never more than MaxEntries. Every reader of the table goes
// through this.
std::span<const TScheduleEntry> CountedEntries() noexcept;

}  // namespace schedule
