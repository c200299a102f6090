#include "schedule/tally.h"

#include "schedule/table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace schedule {

TStationCounts CountStations() noexcept
{
    // Every station number at once, with no test per entry; the three that
    // are listed are picked out after.
    std::array<std::int32_t, 256> perStation{};
    for (const TScheduleEntry& entry : CountedEntries()) {
        ++perStation[entry.Station];
    }
    return {perStation[1], perStation[2], perStation[3]};
}

void ListStationCounts(TTallyView& view)
{
    const TStationCounts counts = CountStations();
    for (std::size_t i = 0; i < counts.size(); ++i) {
        view.AppendLine(std::to_string(i + 1) + ".adón: " + std::to_string(counts[i]));
    }
}

}  // namespace schedule
