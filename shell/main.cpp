#include "presentation/look.h"
#include "shell/main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Names the per-user configuration folder of an installed copy.
    QApplication::setApplicationName(QStringLiteral("vantrel"));
    presentation::InstallFontSubstitutes();
    QApplication::setFont(presentation::DialogFont());
    shell::Form1 window;
    window.show();
    presentation::CentreOnScreen(&window);
    return app.exec();
}
