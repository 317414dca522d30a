/*
 * Shows what Hearing reports in the main window: heard batches go into the paste box as text and
 * status messages go to the status line. A correction or a record clicked in the Recording window
 * first finds that record's line again. To do so it normalizes each paste-box line with the frame
 * decoder and compares the result with the record's text, because the text may have been edited
 * since.
 */
#include "shell/heard_receiver.h"

#include "decoding/frame_decoder.h"
#include "shell/heard_text.h"
#include "shell/hearing.h"
#include "shell/paste_box.h"
#include "shell/status_line.h"

#include <QScrollBar>
#include <QTextBlock>

#include <cstdlib>

namespace shell {

// The receiver is a child of "hearing", so it is deleted with it.
HeardReceiver::HeardReceiver(
    Hearing &hearing, PasteBox &pasteBox, StatusLine &statusLine, QScrollBar &position, QWidget &window)
    : QObject(&hearing)
    , m_pasteBox(pasteBox)
    , m_statusLine(statusLine)
    , m_position(position)
    , m_window(window)
{
    connect(&hearing, &Hearing::recordsHeard, this, &HeardReceiver::RecordsHeard);
    connect(&hearing, &Hearing::statusChanged, &statusLine, [this](const QString &text) { m_statusLine.ShowMessage(text); });
    connect(&hearing, &Hearing::recordWanted, this, &HeardReceiver::RecordWanted);
    connect(&hearing, &Hearing::recordCorrected, this, &HeardReceiver::RecordCorrected);
}

void HeardReceiver::RecordsHeard(const HeardBatch &batch)
{
    m_pasteBox.AppendHeard(MakeHeardText(batch.records, batch.start));
}

int HeardReceiver::FindRecord(int number, const QString &record, int *frame) const
{
    // The text may have been edited since: find the record itself, nearest its first place.
    const std::string wanted = record.toStdString();
    int best = 0;
    int bestLine = -1;
    int found = 0;
    std::string normalized;
    std::size_t length = 0;
    for (QTextBlock block = m_pasteBox.document()->begin(); block.isValid(); block = block.next()) {
        if (decoding::NormalizeLine(block.text().toStdString(), normalized, length)
            != decoding::LineVerdict::Accepted)
            continue;
        ++found;
        if (normalized == wanted && (best == 0 || std::abs(found - number) < std::abs(best - number))) {
            best = found;
            bestLine = block.blockNumber();
        }
    }
    if (frame)
        *frame = best;
    return bestLine;
}

void HeardReceiver::RecordCorrected(int number, const QString &record, const HeardBatch &batch)
{
    // Its timestamp line stays: the record's start is the same.
    const int line = FindRecord(number, record);
    // A correction whose record was edited away is dropped.
    if (line >= 0)
        m_pasteBox.ReplaceHeard(line, MakeHeardText(batch.records));
}

void HeardReceiver::RecordWanted(int number, const QString &record)
{
    int best = 0;
    FindRecord(number, record, &best);
    if (best == 0) {
        m_statusLine.ShowMessage(QStringLiteral("Record #%1 is no longer in the paste box").arg(number));
        return;
    }
    // The frame number is 1-based and becomes the navigator scroll bar's value directly, so it
    // must not exceed the frames the decoder holds.
    if (best > decoding::kFrameCapacity) {
        m_statusLine.ShowMessage(
            QStringLiteral("Record #%1 is beyond the %2 frames loaded").arg(best).arg(decoding::kFrameCapacity));
        return;
    }
    m_position.setValue(best);
    m_window.raise();
    m_window.activateWindow();
}

} // namespace shell
