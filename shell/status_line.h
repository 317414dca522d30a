#pragma once

#include <QLabel>

namespace shell {

// The status line: one line of text that never overruns its box. A text too long for it is
// shortened in the middle of the path it begins with, so that the start of the path and the
// outcome after it stay readable; hovering shows the whole text.
class StatusLine : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLine(QWidget *parent = nullptr);

    // Shows "text"; "path", when "text" begins with it, is the part to shorten first.
    void ShowMessage(const QString &text, const QString &path = {});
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
};

} // namespace shell
