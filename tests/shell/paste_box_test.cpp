#include "shell/paste_box.h"

#include "tests/decoding/test_lines.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using shell::PasteBox;

class PasteBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void marksLinesAndTellsWhy_data();
    void marksLinesAndTellsWhy();
    void hoverBelowTheLastLineTellsNothing();
    void marksFollowScrollingThroughAHugePaste();
};

void PasteBoxTest::marksLinesAndTellsWhy_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("softTint");

    const QString record = QString::fromStdString(TelemetryLine());
    QTest::newRow("too short") << record.left(91)
                               << "91 characters, 92 expected (spaces do not count)" << false;
    QTest::newRow("too long with a trailing tab")
        << record + QLatin1Char('\t') << "93 characters, 92 expected (spaces do not count)"
        << false;
    QTest::newRow("wrong start") << QStringLiteral("BJ2S") + record.mid(4)
                                 << "does not begin with BJ1S" << false;
    QTest::newRow("lower case is a record") << record.toLower() << "" << false;
    QTest::newRow("spaces inside are fine")
        << QStringLiteral("BJ 1SB ") + record.mid(5, 40) + QStringLiteral("   ") + record.mid(45)
        << "" << false;
    QTest::newRow("garbled but accepted")
        << QString(record).replace(20, 3, QStringLiteral("ØRU"))
        << "accepted, but characters 21 to 23 could not be read (‹ØRU›)" << true;
    QTest::newRow("only spaces") << QStringLiteral("   ") << "" << false;
}

void PasteBoxTest::marksLinesAndTellsWhy()
{
    QFETCH(QString, line);
    QFETCH(QString, why);
    QFETCH(bool, softTint);

    PasteBox box;
    box.resize(700, 200);
    box.show();
    // The line under test stands between two records, so its neighbours show that only it is
    // examined.
    const QString record = QString::fromStdString(TelemetryLine());
    box.setPlainText(record + QLatin1Char('\n') + line + QLatin1Char('\n') + record);

    const QTextBlock block = box.document()->findBlockByNumber(1);
    const QList<QTextEdit::ExtraSelection> marks = box.extraSelections();
    QCOMPARE(marks.size(), why.isEmpty() ? 0 : 1);
    if (!why.isEmpty()) {
        QCOMPARE(marks.constFirst().cursor.block(), block);
        QVERIFY(marks.constFirst().format.property(QTextFormat::FullWidthSelection).toBool());
        const QColor tint = marks.constFirst().format.background().color();
        QCOMPARE(tint.red() > 200 && tint.green() > 150, softTint);
        QVERIFY(tint.alpha() < 128);
    }

    QCOMPARE(box.MarkAt(box.cursorRect(QTextCursor(block)).center()), why);
}

void PasteBoxTest::hoverBelowTheLastLineTellsNothing()
{
    PasteBox box;
    box.resize(700, 200);
    box.show();
    box.setPlainText(QStringLiteral("not a record"));
    QCOMPARE(box.MarkAt(QPoint(5, 5)),
        QStringLiteral("10 characters, 92 expected (spaces do not count)"));
    QCOMPARE(box.MarkAt(QPoint(5, 150)), QString());
}

void PasteBoxTest::marksFollowScrollingThroughAHugePaste()
{
    PasteBox box;
    box.resize(700, 100);
    box.show();
    QStringList lines;
    for (int i = 0; i < 5000; ++i)
        lines << (i % 2 ? QString::fromStdString(TelemetryLine()) : QStringLiteral("noise"));
    box.setPlainText(lines.join(QLatin1Char('\n')));

    // Only lines in view are marked, and scrolling brings the marks along.
    const auto markedBlocks = [&] {
        QList<int> blocks;
        for (const QTextEdit::ExtraSelection &mark : box.extraSelections())
            blocks << mark.cursor.blockNumber();
        return blocks;
    };
    QVERIFY(!markedBlocks().isEmpty());
    QVERIFY(markedBlocks().size() < 20);
    QCOMPARE(markedBlocks().constFirst(), 0);
    box.verticalScrollBar()->setValue(4000);
    QVERIFY(!markedBlocks().isEmpty());
    QVERIFY(markedBlocks().constFirst() >= 4000);
    for (int block : markedBlocks())
        QCOMPARE(block % 2, 0);
}

QTEST_MAIN(PasteBoxTest)
#include "paste_box_test.moc"
