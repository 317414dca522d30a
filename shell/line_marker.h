#pragma once

#include <QSyntaxHighlighter>

namespace shell {

// Tints the lines of the paste box that are not records, and, more softly, the records holding
// characters no reader understands. Each line is judged on its own text, so only edited lines
// are examined again.
class LineMarker : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit LineMarker(QTextDocument *document);

    // Why the line "text" is marked; empty when it is not.
    static QString Why(const QString &text);

protected:
    void highlightBlock(const QString &text) override;
};

} // namespace shell
