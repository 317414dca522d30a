#pragma once

#include <QColor>
#include <QLabel>

namespace shell {

// The status line: one line of text that never overruns its box. A text too long for it is
// shortened in the middle of the path it begins with, so that the start of the path and the
// outcome after it stay readable; hovering shows the whole text.
inline const QColor kFailureRed(160, 0, 0);

class StatusLine : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLine(QWidget *parent = nullptr);

    // Shows "text"; "path", when "text" begins with it, is the part to shorten first.
    void ShowMessage(const QString &text, const QString &path = {});
    // As ShowMessage, for a failure: written in dark red, which reads clearly on the window's
    // grey (the usual grey text does not), until the next message.
    void ShowFailure(const QString &text, const QString &path = {});
    // ShowFailure when "failure", else ShowMessage.
    void ShowReport(const QString &text, const QString &path, bool failure);
    bool ShowsFailure() const { return m_failure; }
    // The whole text on show, however it is shortened.
    QString Message() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Fit();
    void Show(const QString &shown);

    QString m_message;
    QString m_path;
    QString m_shown; // what Fit() made of them
    bool m_failure = false;
    QColor m_usual;
};

} // namespace shell
