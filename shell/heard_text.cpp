/*
 * Turns heard records into the text put into the paste box, and into the phrases the window uses.
 * MakeHeardText writes each record's grouped line, after a timestamp line when the start time is
 * known. It also notes the offset in the whole text of every character heard with less certainty
 * than kCertainFrom.
 */
#include "shell/heard_text.h"

#include "listening/heard_record.h"

#include <cmath>

namespace shell {

decoding::UtcMillis HeardOffsetMillis(const listening::HeardRecord &record)
{
    // A record starting 2.5 s into the input gives 2500 ms; fractions of a millisecond are rounded
    // to the nearest one.
    return static_cast<decoding::UtcMillis>(std::llround(record.startSeconds * 1000));
}

HeardText MakeHeardText(
    const std::vector<listening::HeardRecord> &records, std::optional<decoding::UtcMillis> start)
{
    HeardText heard;
    for (const listening::HeardRecord &record : records) {
        if (!heard.text.isEmpty())
            heard.text += QLatin1Char('\n');
        if (start) {
            heard.text += QString::fromStdString(decoding::TimestampLine(*start + HeardOffsetMillis(record)))
                + QLatin1Char('\n');
        }
        const QString line = QString::fromStdString(listening::GroupedText(record));
        // The grouping only adds spaces: the n-th other character is the record's n-th.
        std::size_t character = 0;
        for (int i = 0; i < line.size(); ++i) {
            if (line[i] == QLatin1Char(' '))
                continue;
            // When a record has fewer certainties than characters, the characters beyond them are
            // never marked.
            if (character < record.certainty.size() && record.certainty[character] < kCertainFrom)
                heard.uncertain.append({ static_cast<int>(heard.text.size()) + i,
                    record.certainty[character] });
            ++character;
        }
        heard.text += line;
    }
    return heard;
}

QString CertaintyText(float certainty)
{
    // A certainty of 0.625 gives 62.5, which rounds to 63: "heard with 63 % certainty".
    return QStringLiteral("heard with %1 % certainty").arg(std::lround(certainty * 100.0f));
}

QString HeardStatusText(int records, const QString &source, int uncertain)
{
    QString text = records == 1 ? QStringLiteral("1 record from %1").arg(source)
                                : QStringLiteral("%1 records from %2").arg(records).arg(source);
    if (uncertain == 1)
        text += QStringLiteral(", 1 character uncertain");
    else if (uncertain > 1)
        text += QStringLiteral(", %1 characters uncertain").arg(uncertain);
    return text;
}

} // namespace shell
