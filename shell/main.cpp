#include "presentation/locale_text.h"
#include "shell/main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Names the per-user configuration folder of an installed copy.
    QApplication::setApplicationName(QStringLiteral("vantrel"));
    presentation::InstallFontSubstitutes();
    QApplication::setFont(presentation::LayoutFont(QStringLiteral("MS Sans Serif"), 8.25));
    shell::Form1 window;
    window.show();
    window.CentreOnScreen();
    return app.exec();
}
