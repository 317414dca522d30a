/*
 * Turns channel values into the words and numbers shown for them. Fixed tables, matched by exact
 * equality, give mode and satellite names. PanelText picks words by the channel's Shown kind and
 * otherwise falls back to a locale number, and ValueText writes that number where PanelText gives
 * nothing. ValueWords builds on ValueText to give a sorted, duplicate-free list of value and word
 * pairs for labelling an axis.
 */
#include "presentation/value_text.h"

#include "decoding/frame_decoder.h"
#include "presentation/locale_text.h"

#include <algorithm>
#include <utility>

namespace presentation {

// The operating modes are the numbers 1 to 7 written in binary digits and read as decimal.
QString ModeText(double value)
{
    // Matching compares the double exactly: 100.0 finds Mode 4, but 100.5 or 4 find nothing and
    // give an empty string.
    static const std::pair<double, const char *> kModes[] = {
        { 1, "Mode 1 CW Beacon transmit per 6 minutes" },
        { 10, "Mode 2 CW Beacon continously" },
        { 11, "Mode 3 CW Beacon and Linear Transponder" },
        { 100, "Mode 4 CW Beacon and Telemetry" },
        { 101, "Mode 5 CW Beacon and Telemetry and Linear Transponder" },
        { 110, "Mode 6 Inter-Satellite Link" },
        { 111, "Mode 7 Testmode" },
    };
    for (const auto &[mode, text] : kModes) {
        if (value == mode)
            return QString::fromLatin1(text);
    }
    return {};
}

QString SatelliteName(double value)
{
    static const char *const kNames[] = { "XW-2A (BJ1SB)", "XW-2B (BJ1SC)", "XW-2C (BJ1SD)",
        "XW-2D (BJ1SE)", "XW-2E (BJ1SF)", "XW-2F (BJ1SG)" };
    for (int number = 1; number <= 6; ++number) {
        if (value == number)
            return QString::fromLatin1(kNames[number - 1]);
    }
    return {};
}

int FrameSatelliteNumber(const decoding::TelemetryFrame &frame)
{
    const double number = frame.value[static_cast<std::size_t>(decoding::kSatelliteChannel)];
    // Only an exact 1 to 6 returns itself; 2.5, 7 or a negative number all give 0.
    for (int satellite = 1; satellite <= 6; ++satellite) {
        if (number == satellite)
            return satellite;
    }
    return 0;
}

QString FrameSatellite(const decoding::TelemetryFrame &frame)
{
    const double number = frame.value[static_cast<std::size_t>(decoding::kSatelliteChannel)];
    const QString name = SatelliteName(number);
    // An unknown number such as 7 gives "Satellite 7", the number written in the locale's format.
    return name.isEmpty() ? QStringLiteral("Satellite ") + NumberText(number) : name;
}

QString PanelText(const decoding::Channel &channel, double value)
{
    switch (channel.shown) {
    case decoding::Shown::Mode:
        return ModeText(value);
    case decoding::Shown::OkFail:
        return value == 0 ? QStringLiteral("OK") : QStringLiteral("FAIL");
    case decoding::Shown::OnOff:
        return value == 0 ? QStringLiteral("ON") : QStringLiteral("OFF");
    case decoding::Shown::TxRate:
        // Only exactly 1 reads 9k6; every other value, 0 included, reads 19k2.
        return value == 1 ? QStringLiteral("9k6") : QStringLiteral("19k2");
    case decoding::Shown::Number:
    case decoding::Shown::Satellite:
    case decoding::Shown::Hidden:
        break;
    }
    return NumberText(value);
}

QString ValueText(const decoding::Channel &channel, double value)
{
    const QString text = PanelText(channel, value);
    return text.isEmpty() ? NumberText(value) : text;
}

QList<QPair<double, QString>> ValueWords(
    const decoding::Channel &channel, const QList<double> &values)
{
    QList<double> shown = values;
    switch (channel.shown) {
    case decoding::Shown::OkFail:
    case decoding::Shown::OnOff:
    case decoding::Shown::TxRate:
        // Both states of a two-valued channel are added, so its axis names both words even when
        // the data hold only one; a mode channel adds nothing and names only the modes present.
        shown << 0 << 1;
        break;
    case decoding::Shown::Mode:
        break;
    case decoding::Shown::Number:
    case decoding::Shown::Satellite:
    case decoding::Shown::Hidden:
        return {};
    }
    std::sort(shown.begin(), shown.end());
    // Sorting first lets unique drop every repeat, not only neighbouring ones.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    QList<QPair<double, QString>> words;
    for (const double value : shown) {
        // A mode is named by its number, short enough for an axis; a value that is no mode is
        // labelled with itself.
        QString word = ValueText(channel, value);
        if (channel.shown == decoding::Shown::Mode)
            word = word.section(u' ', 0, 1);
        // A word already given at a lower value is skipped: for OkFail the values 0, 1 and 2 give
        // OK at 0 and FAIL only at 1.
        const bool named = std::any_of(words.cbegin(), words.cend(),
            [&](const QPair<double, QString> &w) { return w.second == word; });
        if (!named)
            words.append({ value, word });
    }
    return words;
}

} // namespace presentation
