#pragma once

#include <QLocale>
#include <QString>

namespace presentation {

// decoding::NumberText with the decimal separator of "locale".
QString NumberText(double number, const QLocale &locale = QLocale());

} // namespace presentation
