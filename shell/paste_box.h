#pragma once

#include <QPlainTextEdit>

namespace shell {

// The paste box: plain text, one telemetry record per line. A double click empties it; text
// dragged onto it is taken over and dropped nowhere.
class PasteBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit PasteBox(QWidget *parent = nullptr);

    // The text with its line breaks as CR LF, the only break between records.
    QString CrLfText() const;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

} // namespace shell
