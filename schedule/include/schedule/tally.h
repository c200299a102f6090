#pragma once

#include "schedule/views.h"

#include <array>
#include <cstdint>

namespace schedule {

// Counts of the stations 1, 2 and 3 over the counted slots; other station
// numbers count for none.
using TStationCounts = std::array<std::int32_t, 3>;
TStationCounts CountStations() noexcept;

// Appends "1.adón: N", "2.adón: N" and "3.adón: N" to the view, in that
// order.
void ListStationCounts(TTallyView& view);

}  // namespace schedule
