#pragma once

#include <QString>

namespace decoding {
struct DecodeNotes;
}

namespace shell {

// One line for the status bar after a decode, such as "12 records; lines 3 and 9 are not
// records (hover them for why)" or "Only the first 100 of 137 records are loaded". Empty when
// every line was read.
QString DecodeStatusText(std::size_t recordsFound, const decoding::DecodeNotes &notes);

} // namespace shell
