#include "schedule/table.h"

#include <algorithm>

namespace schedule {

std::array<TScheduleEntry, MaxEntries> Entries{};
std::int32_t EntryCount = 0;
runtime::TTextFile DataFile;

std::span<const TScheduleEntry> CountedEntries() noexcept
{
    // The count comes from the file and may be anything; the table is not.
    const std::int32_t counted = std::clamp(EntryCount, std::int32_t{0}, MaxEntries);
    return {Entries.data(), static_cast<std::size_t>(counted)};
}

}  // namespace schedule
