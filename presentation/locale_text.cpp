/*
 * Formats through decoding::NumberText with a point, then replaces that point with the locale's
 * decimal separator.
 */
#include "presentation/locale_text.h"

#include "decoding/numbers.h"

namespace presentation {

QString NumberText(double number, const QLocale &locale)
{
    QString text = QString::fromStdString(decoding::NumberText(number, '.'));
    const QString separator = locale.decimalPoint();
    if (separator != QLatin1String("."))
        text.replace(QLatin1Char('.'), separator);
    return text;
}

} // namespace presentation
