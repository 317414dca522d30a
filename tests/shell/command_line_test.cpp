/*
 * Tests the program's answer to its arguments twice: AnswerCommandLine and CheckDisplay are called
 * in-process with plain lists and environment values, and the built program is started as a child
 * process with every display variable removed. Both compare an optional exit status and the first
 * line of standard output and standard error; an empty exit status means the program goes on to
 * its window, which the tables write as -1. The process test reuses the in-process rows, skips
 * those that would open a window and adds one for running with no display.
 */
#include "shell/command_line.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// The program's answer to its arguments, checked in-process and on the built program started
// without any display.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void filesAreOpenedInOrder_data();
    void filesAreOpenedInOrder();
    void needsSomeDisplay_data();
    void needsSomeDisplay();
    void builtProgramAnswersWithoutDisplay_data();
    void builtProgramAnswersWithoutDisplay();
};

void CommandLineTest::answers_data()
{
    // "output" and "error" are the first line of each; -1: the program goes on to its window.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");

    // Adjacent string literals join, so the version macro must expand to a string literal.
    const QString version = QStringLiteral("vantrel " VANTREL_VERSION);
    QTest::newRow("none opens the window") << QStringList() << -1 << ""
                                           << "";
    QTest::newRow("--help") << QStringList { "--help" } << 0
                            << "Usage: vantrel [--db FILE] [FILE...] | --help | --version"
                            << "";
    QTest::newRow("--version") << QStringList { "--version" } << 0 << version << "";
    QTest::newRow("an unknown option") << QStringList { "-x" } << 2 << ""
                                       << "vantrel: unexpected argument \"-x\"; see vantrel --help";
    QTest::newRow("a file name opens the window") << QStringList { "pass.txt" } << -1 << ""
                                                  << "";
    QTest::newRow("an option after a file")
        << QStringList { "pass.txt", "-x" } << 2 << ""
        << "vantrel: unexpected argument \"-x\"; see vantrel --help";
    // A lone dash is refused like any other unknown argument, not read as standard input.
    QTest::newRow("standard input is no file")
        << QStringList { "-" } << 2 << ""
        << "vantrel: unexpected argument \"-\"; see vantrel --help";
    QTest::newRow("Qt's own options are not taken either")
        << QStringList { "-platform", "offscreen" } << 2 << ""
        << "vantrel: unexpected argument \"-platform\"; see vantrel --help";
    // Nothing may follow --version; the refusal names the first extra word.
    QTest::newRow("--version followed by more")
        << QStringList { "--version", "--help" } << 2 << ""
        << "vantrel: unexpected argument \"--help\"; see vantrel --help";
    // An empty argument is refused and shown as a pair of empty quotes.
    QTest::newRow("an empty argument") << QStringList { "" } << 2 << ""
                                       << "vantrel: unexpected argument \"\"; see vantrel --help";
    QTest::newRow("--db FILE opens the window")
        << QStringList { "--db", "a.sqlite" } << -1 << "" << "";
    QTest::newRow("--db=FILE opens the window") << QStringList { "--db=a.sqlite" } << -1 << "" << "";
    // --help takes nothing after it, and --db is named as the first extra word.
    QTest::newRow("--help with --db") << QStringList { "--help", "--db", "a.sqlite" } << 2 << ""
                                      << "vantrel: unexpected argument \"--db\"; see vantrel --help";
    QTest::newRow("--db without a file")
        << QStringList { "--db" } << 2 << "" << "vantrel: --db needs a file name; see vantrel --help";
    // A missing name and an empty name after = give the same refusal.
    QTest::newRow("--db= with an empty name")
        << QStringList { "--db=" } << 2 << "" << "vantrel: --db needs a file name; see vantrel --help";
    QTest::newRow("--db and then something else") << QStringList { "--db", "a.sqlite", "-x" } << 2
                                                  << ""
                                                  << "vantrel: unexpected argument \"-x\"; see vantrel --help";
}

void CommandLineTest::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QString, output);
    QFETCH(QString, error);

    std::vector<std::string> words;
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    const shell::CommandLineAnswer answer = shell::AnswerCommandLine(words);
    // value_or(-1) maps "no exit status" to the -1 the table uses for rows that open the window.
    QCOMPARE(answer.exitStatus.value_or(-1), exitStatus);
    // section keeps only the text before the first line break; empty text stays empty.
    QCOMPARE(QString::fromStdString(answer.output).section(u'\n', 0, 0), output);
    QCOMPARE(QString::fromStdString(answer.error).section(u'\n', 0, 0), error);
    // A refusal is one line.
    if (!answer.error.empty())
        QCOMPARE(QString::fromStdString(answer.error).count(u'\n'), 1);
}

void CommandLineTest::filesAreOpenedInOrder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("one") << QStringList { "examples/xw2a-pass.txt" }
                         << QStringList { "examples/xw2a-pass.txt" };
    QTest::newRow("several, in order")
        << QStringList { "b.txt", "a.flac", "c.log" } << QStringList { "b.txt", "a.flac", "c.log" };
    // "--" ends the options, so the words after it are file names even when they begin with a
    // dash.
    QTest::newRow("after --, a name may begin with -")
        << QStringList { "--", "-odd.txt", "--help" } << QStringList { "-odd.txt", "--help" };
}

void CommandLineTest::filesAreOpenedInOrder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    std::vector<std::string> words;
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    const shell::CommandLineAnswer answer = shell::AnswerCommandLine(words);
    // A file list only comes with no exit status, since these runs go on to open the window.
    QVERIFY(!answer.exitStatus);
    QStringList got;
    for (const std::string &file : answer.files)
        got << QString::fromStdString(file);
    QCOMPARE(got, files);
}

void CommandLineTest::needsSomeDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<bool>("refused");

    // A default QByteArray is null, unlike QByteArray(""), which is empty but not null; the lambda
    // below passes nullptr only for null, so "nothing set" and "set but empty" reach CheckDisplay
    // differently.
    const QByteArray unset;
    QTest::newRow("X11") << QByteArray(":0") << unset << unset << false;
    QTest::newRow("Wayland") << unset << QByteArray("wayland-0") << unset << false;
    QTest::newRow("a Qt platform such as offscreen")
        << unset << unset << QByteArray("offscreen") << false;
    QTest::newRow("nothing set") << unset << unset << unset << true;
    QTest::newRow("set but empty") << QByteArray("") << QByteArray("") << QByteArray("") << true;
}

void CommandLineTest::needsSomeDisplay()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, platform);
    QFETCH(bool, refused);

    const auto text
        = [](const QByteArray &value) { return value.isNull() ? nullptr : value.data(); };
    const shell::CommandLineAnswer answer
        = shell::CheckDisplay(text(display), text(waylandDisplay), text(platform));
    // A refusal is both an exit status and an error text, and letting the program go on has
    // neither.
    QCOMPARE(answer.exitStatus.has_value(), refused);
    QCOMPARE(answer.error.empty(), !refused);
}

void CommandLineTest::builtProgramAnswersWithoutDisplay_data()
{
    // Every in-process row is reused, so the built program must give the same answers, and one row
    // is added for having no display at all.
    answers_data();
    QTest::newRow("no arguments, no display: one line, no core dump")
        << QStringList() << 1 << ""
        << "vantrel: no graphical session (DISPLAY and WAYLAND_DISPLAY are not set); "
           "vantrel-decode decodes logs without one";
}

void CommandLineTest::builtProgramAnswersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QString, output);
    QFETCH(QString, error);
    // Rows that would open a window are skipped: without a display the program refuses them
    // instead, as the added row checks.
    if (exitStatus < 0)
        QSKIP("covered by the row without display");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing these three variables leaves the child with no display and no Qt platform override.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QLatin1String(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VANTREL_PATH), arguments);
    // waitForFinished returns false on timeout after 20 seconds or when the program did not start.
    QVERIFY(program.waitForFinished(20000));
    // A crash ends with CrashExit, so this check also covers the "no core dump" row.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitStatus);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()).section(u'\n', 0, 0), output);
    // Standard error is compared whole: the expected line plus a newline, or nothing when no
    // refusal is expected.
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()),
        error.isEmpty() ? error : error + u'\n');
}

// The GUI-less main builds no QApplication, which these tests never need, and the child process is
// started without a display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
