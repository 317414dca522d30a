/*
 * Builds the one-line status-bar summary after a decode from the record count and the decoder's
 * notes. Each problem becomes a phrase: loading stopped at the frame capacity, lines rejected as
 * records, lines with unreadable characters. The phrases are joined with semicolons, and the count
 * goes first unless the capacity phrase already states it. Line numbers are condensed by a helper
 * that names at most three of them before counting the rest.
 */
#include "shell/decode_status.h"

#include "decoding/frame_decoder.h"

#include <QStringList>

namespace shell {
namespace {

// "line 3", "lines 3 and 9", "lines 3, 9 and 12", "lines 3, 9, 12 and 40 more".
QString LineList(const std::vector<std::size_t> &lines)
{
    constexpr std::size_t kNamed = 3;
    if (lines.size() == 1)
        return QStringLiteral("line %1").arg(lines.front());
    QStringList named;
    const std::size_t shown = lines.size() <= kNamed + 1 ? lines.size() - 1 : kNamed;
    for (std::size_t i = 0; i < shown; ++i)
        named << QString::number(lines[i]);
    const QString last = lines.size() <= kNamed + 1
        ? QString::number(lines.back())
        : QStringLiteral("%1 more").arg(lines.size() - kNamed);
    return QStringLiteral("lines ") + named.join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + last;
}

} // namespace

QString DecodeStatusText(std::size_t recordsFound, const decoding::DecodeNotes &notes)
{
    QStringList parts;
    // Past capacity the total appears only in this phrase, so the count is not prepended again
    // below.
    if (recordsFound > static_cast<std::size_t>(decoding::kFrameCapacity)) {
        parts << QStringLiteral("Only the first %1 of %2 records are loaded")
                     .arg(decoding::kFrameCapacity)
                     .arg(recordsFound);
    }
    if (!notes.rejected.empty()) {
        std::vector<std::size_t> lines;
        for (const decoding::RejectedLine &line : notes.rejected)
            lines.push_back(line.lineNumber);
        parts << LineList(lines)
                + (lines.size() == 1 ? QStringLiteral(" is not a record (hover it for why)")
                                     : QStringLiteral(" are not records (hover them for why)"));
    }
    if (!notes.unreadable.empty()) {
        parts << LineList(notes.unreadable)
                + (notes.unreadable.size() == 1 ? QStringLiteral(" has") : QStringLiteral(" have"))
                + QStringLiteral(" characters that could not be read");
    }
    // Nothing to report means no status text at all, not even the bare record count.
    if (parts.isEmpty())
        return {};
    if (recordsFound <= static_cast<std::size_t>(decoding::kFrameCapacity))
        parts.prepend(recordsFound == 1 ? QStringLiteral("1 record")
                                        : QStringLiteral("%1 records").arg(recordsFound));
    return parts.join(QStringLiteral("; "));
}

} // namespace shell
