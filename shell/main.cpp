/*
 * Answers the command line and checks for a display before any Qt object exists. It then sets up
 * the application and its fonts, loads the start settings, shows the main window where it last was
 * or centred, and opens the files named on the command line.
 */
#include "presentation/look.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/settings_file.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    // Before QApplication: "--help" and "--version" need no display.
    const shell::CommandLineAnswer arguments
        = shell::AnswerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Each answer is printed in turn, and the first with an exit status ends the program, so
    // "--help" exits before the display is checked.
    for (const shell::CommandLineAnswer &answer : { arguments,
             shell::CheckDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                 std::getenv("QT_QPA_PLATFORM")) }) {
        std::fputs(answer.output.c_str(), stdout);
        std::fputs(answer.error.c_str(), stderr);
        if (answer.exitStatus)
            return *answer.exitStatus;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vantrel"));
    // A dock groups the window with the launcher of the same name.
    QGuiApplication::setDesktopFileName(QStringLiteral(VANTREL_APP_ID));
    presentation::InstallFontSubstitutes();
    QApplication::setFont(presentation::DialogFont());
    shell::StartSettings settings = shell::LoadStartSettings();
    // An archive named on the command line overrides the one from the settings file.
    if (arguments.archiveFile)
        settings.archiveFile = QString::fromStdString(*arguments.archiveFile);
    shell::Form1 window(settings);
    window.RememberIn(shell::WindowMemoryPath());
    window.show();
    // Restored only after show, since the window's moveEvent records a position only while
    // visible, so this move is remembered.
    if (!window.RestorePosition())
        presentation::CentreOnScreen(&window);
    QStringList files;
    for (const std::string &file : arguments.files)
        files << QString::fromLocal8Bit(file);
    window.OpenFiles(files);
    return app.exec();
}
