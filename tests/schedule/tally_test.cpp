/*
 * Checks how the station tally counts the entries of the shared schedule table. Each row writes
 * the globals schedule::Entries and schedule::EntryCount, has ListStationCounts report to a view
 * that merely stores the lines, and compares those lines with the expected ones. The rows centre
 * on the edges: stations outside 1 to 3, and counts that are zero, negative or above the table's
 * size.
 */
#include "schedule/tally.h"

#include "schedule/table.h"
#include "schedule/views.h"

#include <gtest/gtest.h>

#include "test_support/tag_name.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

class TFakeTallyView final : public schedule::TTallyView {
public:
    void AppendLine(std::string_view text) override { Lines.emplace_back(text); }

    std::vector<std::string> Lines;
};

struct TTallyRow {
    std::string_view Tag;
    std::int32_t Count;                  // EntryCount
    std::uint8_t Fill;                   // station of every slot...
    std::vector<std::uint8_t> Stations;  // ...but these, from slot 1 on
    std::vector<std::string> Lines;
    std::string_view Reason;
};

// GoogleTest looks this up by the argument's type, so a failing row is printed as its tag and not
// as a dump of its bytes.
void PrintTo(const TTallyRow& row, std::ostream* out)
{
    *out << row.Tag;
}

const std::vector<TTallyRow>& TallyRows()
{
    static const std::vector<TTallyRow> rows = {
        {"before_any_load", 0, 0, {}, {"1.adón: 0", "2.adón: 0", "3.adón: 0"}, "the zero table holds no entries"},
        {"other_stations_ignored",
         9,
         0,
         {1, 2, 2, 3, 3, 3, 0, 4, 255},
         {"1.adón: 1", "2.adón: 2", "3.adón: 3"},
         "stations 0, 4 and 255 count for none"},
        {"slots_above_count_ignored",
         2,
         3,
         {1, 2},
         {"1.adón: 1", "2.adón: 1", "3.adón: 0"},
         "only slots 1 to the count are looked at"},
        {"count_above_table_clamped",
         1005,
         2,
         {},
         {"1.adón: 0", "2.adón: 1000", "3.adón: 0"},
         "a count above the table stops at its last slot"},
        {"negative_count", -1, 1, {}, {"1.adón: 0", "2.adón: 0", "3.adón: 0"}, "a negative count means no slots"},
        {"most_negative_count",
         std::numeric_limits<std::int32_t>::min(),
         1,
         {},
         {"1.adón: 0", "2.adón: 0", "3.adón: 0"},
         "the most negative count means no slots either"},
    };
    return rows;
}

class TTallyTest : public testing::TestWithParam<TTallyRow> {};

TEST_P(TTallyTest, ListsStationsOneToThree)
{
    const TTallyRow& row = GetParam();
    // The table is global and keeps what an earlier row wrote, so it is wiped before this row's
    // stations go in.
    schedule::Entries.fill({});
    // The filler makes a wrong bound visible: with a count of 2 and station 3 from slot 3 on,
    // reading too far would turn "3.adón: 0" into a larger number.
    for (schedule::TScheduleEntry& entry : schedule::Entries) {
        entry.Station = row.Fill;
    }
    // Stations[0] lands in slot 1, over the filler; the list must not be longer than the table.
    for (std::size_t i = 0; i < row.Stations.size(); ++i) {
        schedule::Entries[i].Station = row.Stations[i];
    }
    schedule::EntryCount = row.Count;

    TFakeTallyView view;
    schedule::ListStationCounts(view);
    std::string stations;
    // to_string widens the byte to an int, so station 4 prints as "4" and not as a control
    // character; int{row.Fill} below does the same.
    for (const std::uint8_t station : row.Stations) {
        stations += std::to_string(station) + " ";
    }
    EXPECT_EQ(view.Lines, row.Lines) << "count " << row.Count << ", stations " << stations << "then " << int{row.Fill}
                                     << " in every slot: " << row.Reason;
}

INSTANTIATE_TEST_SUITE_P(Tables, TTallyTest, testing::ValuesIn(TallyRows()), test_support::TTagName{});

}  // namespace
