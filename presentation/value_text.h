#pragma once

#include "decoding/channel_table.h"

#include <QList>
#include <QPair>
#include <QString>

namespace decoding {
struct TelemetryFrame;
}

// The words and numbers the window writes for channel values, shared by the panel, the chart
// and the copied frame.
namespace presentation {

// The operating mode's words ("Mode 4 CW Beacon and Telemetry"); empty for a value that is no mode.
QString ModeText(double value);

// "XW-2A (BJ1SB)" for satellite numbers 1 to 6; empty for any other value.
QString SatelliteName(double value);

// The satellite number 1 to 6 of "frame" (channel 37); 0 for a number no satellite has.
int FrameSatelliteNumber(const decoding::TelemetryFrame &frame);

// The satellite of "frame" as named above the panel, or "Satellite 7" for a number no
// satellite has.
QString FrameSatellite(const decoding::TelemetryFrame &frame);

// "value" of "channel" as the panel writes it: words for modes, checks, switches and the rate,
// otherwise the number in the user's locale. Empty for a value that is no mode: the panel then
// keeps its previous text.
QString PanelText(const decoding::Channel &channel, double value);

// As PanelText, but a value that is no mode is written as its number.
QString ValueText(const decoding::Channel &channel, double value);

// The words of the values in "values" that "channel" shows as words, in rising order of value,
// each word once at the lowest value that gives it; empty for a channel shown as numbers. Modes
// are named short ("Mode 4"); the two-valued checks and rates name both values, present or not.
QList<QPair<double, QString>> ValueWords(
    const decoding::Channel &channel, const QList<double> &values);

} // namespace presentation
