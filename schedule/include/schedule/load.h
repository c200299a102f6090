#pragma once

#include "runtime/text_reader.h"
#include "schedule/views.h"

#include <cstddef>

namespace schedule {

inline constexpr const char* ScheduleFileName = "musor.txt";
inline constexpr const char* AllReadMessage = "Végig beolvastam!";
inline constexpr const char* MismatchMessage = "Hiba történt!";

// Reads "musor.txt" from the current directory into the table, counting
// the entries with the view's counter, and tells the outcome with the
// view's message. An I/O error in opening or reading leaves as
// runtime::TIoError before any outcome is shown (a failed close, after it);
// the file is closed on every path.
//
// File layout: the count (first number of the file; the rest of its line
// is ignored), then per entry three numbers (station, two more) each after
// any blanks, one separator byte, and a text part up to the line end, of
// which the first 50 bytes are kept and split at the first ":".
//
// Beyond the plain reading:
//  - a count above MaxEntries reads the first MaxEntries entries only;
//  - a count that cannot be read changes nothing (table, count, counter);
//  - when the data ends where an entry's number should begin, that entry
//    and the rest up to the count are stored empty and not counted;
//  - when an entry fails with an I/O error, it and the rest up to the count
//    are stored empty, so that no slot mixes in an earlier file.
// In the last two cases the counter differs from the count, so the outcome
// of a file that ended early is the mismatch message.
//
// bufferSize is the reader's buffer; tests make it tiny.
void LoadSchedule(TLoadView& view, std::size_t bufferSize = runtime::TTextReader::MaxBufferSize);

}  // namespace schedule
