#include "shell/line_marker.h"

#include "decoding/line_report.h"

namespace shell {
namespace {

// Translucent, so they read on the light grey of the window and on a dark theme alike.
const QColor kNotRecordTint(230, 60, 60, 60);
const QColor kUnreadableTint(230, 170, 0, 50);

decoding::LineReport Examine(const QString &text)
{
    return decoding::ExamineLine(text.toStdString());
}

} // namespace

LineMarker::LineMarker(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
}

QString LineMarker::Why(const QString &text)
{
    return QString::fromStdString(Examine(text).why);
}

void LineMarker::highlightBlock(const QString &text)
{
    const decoding::LineMark mark = Examine(text).mark;
    if (mark == decoding::LineMark::None)
        return;
    QTextCharFormat format;
    format.setBackground(mark == decoding::LineMark::NotRecord ? kNotRecordTint : kUnreadableTint);
    setFormat(0, static_cast<int>(text.size()), format);
}

} // namespace shell
