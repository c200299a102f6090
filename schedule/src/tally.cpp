#include "schedule/tally.h"

#include "schedule/table.h"

#include <cstddef>
#include <string>

namespace schedule {

TStationCounts CountStations() noexcept
{
    TStationCounts counts{};
    for (const TScheduleEntry& entry : CountedEntries()) {
        if (entry.Station >= 1 && entry.Station <= counts.size()) {
            ++counts[entry.Station - 1u];
        }
    }
    return counts;
}

void ListStationCounts(TTallyView& view)
{
    const TStationCounts counts = CountStations();
    for (std::size_t i = 0; i < counts.size(); ++i) {
        view.AppendLine(std::to_string(i + 1) + ".adón: " + std::to_string(counts[i]));
    }
}

}  // namespace schedule
