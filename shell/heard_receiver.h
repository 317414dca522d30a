#pragma once

#include <QObject>

class QScrollBar;

namespace shell {

class Hearing;
class PasteBox;
class StatusLine;
struct HeardBatch;

// Places what Hearing reports in the main window: records below the paste box's text (each
// after a timestamp line when its time is known), the status line's messages, and the frame of a
// record chosen in the "Recording" window on the navigator.
class HeardReceiver : public QObject
{
    Q_OBJECT

public:
    HeardReceiver(Hearing &hearing, PasteBox &pasteBox, StatusLine &statusLine, QScrollBar &position,
        QWidget &window);

private:
    void RecordsHeard(const HeardBatch &batch);
    void RecordWanted(int number, const QString &record);
    void RecordCorrected(int number, const QString &record, const HeardBatch &batch);
    // The paste box's line (from 0) holding "record", the one nearest frame "number"; and its
    // frame number. -1 when it is no longer there.
    int FindRecord(int number, const QString &record, int *frame = nullptr) const;

    PasteBox &m_pasteBox;
    StatusLine &m_statusLine;
    QScrollBar &m_position;
    QWidget &m_window;
};

} // namespace shell
