/*
 * Drives a PasteBox through setPlainText, insertPlainText, AppendHeard, key clicks, wheel and
 * context-menu events, then checks the result through its extra selections and MarkAt. Full-width
 * extra selections are line marks, one per non-record line in view, and MarkAt gives the reason
 * under a point; narrower selections tint single heard characters by their certainty.
 * TelemetryLine supplies a valid record, and each case alters it or surrounds it to show what is
 * and is not marked. Boxes are sized and shown because marks cover only the lines in view.
 */
#include "shell/paste_box.h"

#include "decoding/line_report.h"
#include "tests/decoding/test_lines.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

using shell::PasteBox;

// QtTest runs each private slot as a test function; a slot named X_data supplies the rows for X,
// which reads them with QFETCH.
class PasteBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void marksLinesAndTellsWhy_data();
    void marksLinesAndTellsWhy();
    void hoverBelowTheLastLineTellsNothing();
    void marksFollowScrollingThroughAHugePaste();
    void marksMatchTheLinesInView_data();
    void marksMatchTheLinesInView();
    void tabMovesTheFocus_data();
    void tabMovesTheFocus();
    void rightClickMenuKeepsEditCommandsAndAddsActions();
    void heardCharactersAreTintedAndTellTheirCertainty();
    void heardMarksFollowEdits_data();
    void heardMarksFollowEdits();
};

void PasteBoxTest::marksLinesAndTellsWhy_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("softTint");

    // The record is 92 characters with no spaces, as the first two rows show: cutting one off
    // gives 91, and a trailing tab counts as a character, giving 93.
    const QString record = QString::fromStdString(TelemetryLine());
    QTest::newRow("too short") << record.left(91)
                               << "91 characters, 92 expected (spaces do not count)" << false;
    QTest::newRow("too long with a trailing tab")
        << record + QLatin1Char('\t') << "93 characters, 92 expected (spaces do not count)"
        << false;
    // Replacing the first four characters keeps the length at 92, so only the check on the start
    // fails.
    QTest::newRow("wrong start") << QStringLiteral("BJ2S") + record.mid(4)
                                 << "does not begin with BJ1S" << false;
    // Letter case is ignored, so the lowered record gets no mark.
    QTest::newRow("lower case is a record") << record.toLower() << "" << false;
    // Spaces are put between the record's own characters; once they are dropped the line is the
    // record again, so it is not marked.
    QTest::newRow("spaces inside are fine")
        << QStringLiteral("BJ 1SB ") + record.mid(5, 40) + QStringLiteral("   ") + record.mid(45)
        << "" << false;
    // Zero-based indexes 20 to 22 are replaced, which the reason reports one-based as characters
    // 21 to 23; the line is accepted yet marked, with the soft tint.
    QTest::newRow("garbled but accepted")
        << QString(record).replace(20, 3, QStringLiteral("ØRU"))
        << "accepted, but characters 21 to 23 could not be read (‹ØRU›)" << true;
    // A line of only spaces is left unmarked and has no reason.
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

    // Block 1 is the middle line, the one under test.
    const QTextBlock block = box.document()->findBlockByNumber(1);
    const QList<QTextEdit::ExtraSelection> marks = box.extraSelections();
    // A line with a reason gets exactly one mark, a line without one gets none, and the
    // neighbouring records add nothing.
    QCOMPARE(marks.size(), why.isEmpty() ? 0 : 1);
    if (!why.isEmpty()) {
        QCOMPARE(marks.constFirst().cursor.block(), block);
        // Line marks span the full width of the viewport, not only the text.
        QVERIFY(marks.constFirst().format.property(QTextFormat::FullWidthSelection).toBool());
        const QColor tint = marks.constFirst().format.background().color();
        // High red and high green together identify the soft tint of garbled but accepted lines;
        // every other reason must use a tint that fails this test.
        QCOMPARE(tint.red() > 200 && tint.green() > 150, softTint);
        // Alpha below 128 keeps every line tint light.
        QVERIFY(tint.alpha() < 128);
    }

    // The centre of the cursor rectangle at the start of block 1 lies on that line, so MarkAt
    // returns its reason, or an empty string for an unmarked line.
    QCOMPARE(box.MarkAt(box.cursorRect(QTextCursor(block)).center()), why);
}

void PasteBoxTest::hoverBelowTheLastLineTellsNothing()
{
    PasteBox box;
    box.resize(700, 200);
    box.show();
    // "not a record" has 12 characters, 2 of them spaces, hence the 10 in the reason.
    box.setPlainText(QStringLiteral("not a record"));
    QCOMPARE(box.MarkAt(QPoint(5, 5)),
        QStringLiteral("10 characters, 92 expected (spaces do not count)"));
    // y = 150 lies below the only line of a 200-pixel-high box, so nothing is told there even
    // though that line is marked.
    QCOMPARE(box.MarkAt(QPoint(5, 150)), QString());
}

void PasteBoxTest::marksFollowScrollingThroughAHugePaste()
{
    PasteBox box;
    box.resize(700, 100);
    box.show();
    QStringList lines;
    // Even-numbered lines are "noise" and odd ones records, so only the even blocks should be
    // marked.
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
    // A 100-pixel-high box shows a handful of lines; fewer than 20 marks among 2500 noise lines
    // shows that marks are limited to the view.
    QVERIFY(markedBlocks().size() < 20);
    // At the top, block 0 is a noise line and the first one marked.
    QCOMPARE(markedBlocks().constFirst(), 0);
    // Scrolling far down must replace the marks with ones for the lines now shown, all at block
    // 4000 or later.
    box.verticalScrollBar()->setValue(4000);
    QVERIFY(!markedBlocks().isEmpty());
    QVERIFY(markedBlocks().constFirst() >= 4000);
    // Wherever the view is, only noise lines carry marks.
    for (int block : markedBlocks())
        QCOMPARE(block % 2, 0);
}

void PasteBoxTest::marksMatchTheLinesInView_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("wheelSteps"); // positive: up, towards the first line

    // With no keys and no wheel, the check runs on whatever view the insertion leaves.
    QTest::newRow("after the paste") << QList<int>() << 0;
    // Each key is clicked with Ctrl, so Key_Home and Key_End jump to the first and the last line.
    QTest::newRow("Ctrl+Home") << QList<int> { Qt::Key_Home } << 0;
    QTest::newRow("Ctrl+Home, Ctrl+End") << QList<int> { Qt::Key_Home, Qt::Key_End } << 0;
    QTest::newRow("wheel up") << QList<int>() << 1;
    QTest::newRow("Ctrl+Home, wheel down") << QList<int> { Qt::Key_Home } << -1;
}

void PasteBoxTest::marksMatchTheLinesInView()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, wheelSteps);

    // As tall as in the window: a few lines in view.
    PasteBox box;
    box.resize(745, 73);
    box.show();
    // Waiting for the window to be exposed gives the viewport real geometry before cursor
    // rectangles are compared with it.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QStringList lines;
    // Eight note lines and one record make nine lines, more than the box shows, so moving changes
    // which lines are in view.
    for (int i = 1; i <= 8; ++i)
        lines << QStringLiteral("XW-2A pass, note %1").arg(i);
    lines << QString::fromStdString(TelemetryLine());
    box.setFocus();
    // insertPlainText adds the text at the cursor, as a paste does, instead of replacing the
    // document.
    box.insertPlainText(lines.join(QLatin1Char('\n')));

    for (int key : keys)
        QTest::keyClick(&box, static_cast<Qt::Key>(key), Qt::ControlModifier);
    if (wheelSteps != 0) {
        const QPointF at(10, 10);
        // 120 is one wheel notch in angle delta; a positive y scrolls towards the first line, as
        // the data column says.
        QWheelEvent wheel(at, box.viewport()->mapToGlobal(at), {}, QPoint(0, 120 * wheelSteps),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // The event goes to the viewport, where the text edit receives wheel input.
        QApplication::sendEvent(box.viewport(), &wheel);
    }

    // Blocks carrying any mark, gathered in a set since only membership matters.
    QSet<int> marked;
    for (const QTextEdit::ExtraSelection &mark : box.extraSelections())
        marked << mark.cursor.blockNumber();
    int inView = 0;
    for (QTextBlock block = box.document()->firstBlock(); block.isValid(); block = block.next()) {
        // A block counts as in view when the cursor rectangle at its start intersects the viewport
        // rectangle.
        const QRect where = box.cursorRect(QTextCursor(block));
        if (!box.viewport()->rect().intersects(where))
            continue;
        ++inView;
        // The expectation comes straight from ExamineLine: a line whose mark is not None must be
        // marked, and every other line in view must not.
        const bool notRecord
            = decoding::ExamineLine(block.text().toStdString()).mark != decoding::LineMark::None;
        // The failure message names the line one-based.
        QVERIFY2(marked.contains(block.blockNumber()) == notRecord,
            qPrintable(QStringLiteral("line %1").arg(block.blockNumber() + 1)));
    }
    // Requiring at least two lines in view keeps the loop from passing with nothing checked.
    QVERIFY(inView >= 2);
}

void PasteBoxTest::tabMovesTheFocus_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");

    // Modifiers are carried as a plain int in the data column and turned back into
    // KeyboardModifiers when clicked.
    QTest::newRow("Tab") << int(Qt::NoModifier) << "after";
    QTest::newRow("Shift+Tab") << int(Qt::ShiftModifier) << "before";
}

void PasteBoxTest::tabMovesTheFocus()
{
    QFETCH(int, modifiers);
    QFETCH(QString, focus);

    // The buttons and the box are created in layout order, so the focus chain runs before, box,
    // after.
    QWidget window;
    auto *before = new QPushButton(QStringLiteral("before"), &window);
    auto *box = new PasteBox(&window);
    auto *after = new QPushButton(QStringLiteral("after"), &window);
    auto *layout = new QVBoxLayout(&window);
    for (QWidget *widget : { static_cast<QWidget *>(before), static_cast<QWidget *>(box),
             static_cast<QWidget *>(after) })
        layout->addWidget(widget);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    const QString record = QString::fromStdString(TelemetryLine());
    box->setPlainText(record);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
    // Tab must not be typed into the text: the record stays unchanged.
    QCOMPARE(box->toPlainText(), record);
    const auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
    QVERIFY(focused);
    // The button's text tells which neighbour received the focus.
    QCOMPARE(focused->text(), focus);
}

void PasteBoxTest::rightClickMenuKeepsEditCommandsAndAddsActions()
{
    PasteBox box;
    box.resize(700, 100);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The actions live on the stack and outlive the menu, which is closed at the end.
    QAction first(QStringLiteral("First Added"));
    QAction second(QStringLiteral("Second Added"));
    box.AddMenuAction(&first);
    box.AddMenuAction(&second);

    const QPoint at(20, 20);
    // A context-menu event with the mouse reason, at a point in the viewport, plays the part of a
    // right click.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, box.viewport()->mapToGlobal(at));
    QApplication::sendEvent(box.viewport(), &rightClick);
    // The box opens its menu as the active popup; a null pointer here means no menu was shown.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(texts.contains(QStringLiteral("Paste")), qPrintable(texts.join(u'|')));
    QVERIFY2(texts.contains(QStringLiteral("Select All")), qPrintable(texts.join(u'|')));
    // The added actions come after the built-in edit commands, in the order they were added.
    QCOMPARE(texts.mid(texts.size() - 2), QStringList({ "First Added", "Second Added" }));

    QSignalSpy triggered(&second, &QAction::triggered);
    // Triggering the last menu entry must reach the second action exactly once, so that entry is
    // wired to it.
    menu->actions().constLast()->trigger();
    QCOMPARE(triggered.size(), 1);
    // Closing the popup keeps it from lingering into the next test.
    menu->close();
}

namespace {

// Two heard records below a line already there: "uncertain" gives offsets into the heard text.
shell::HeardText Heard(const QList<shell::UncertainCharacter> &uncertain)
{
    const QString record = QString::fromStdString(TelemetryLine());
    // The heard text is a record, a line break, then the record again: 92 + 1 + 92 = 185
    // characters, the second record starting at offset 93.
    return { record + QLatin1Char('\n') + record, uncertain };
}

QList<QPair<int, QString>> HeardTints(const PasteBox &box)
{
    // Only selections without full width are heard-character tints; line marks are skipped.
    QList<QPair<int, QString>> tints;
    for (const QTextEdit::ExtraSelection &mark : box.extraSelections()) {
        if (!mark.format.property(QTextFormat::FullWidthSelection).toBool())
            tints << qMakePair(mark.cursor.selectionStart(), mark.cursor.selectedText());
    }
    return tints;
}

} // namespace

void PasteBoxTest::heardCharactersAreTintedAndTellTheirCertainty()
{
    PasteBox box;
    box.resize(900, 200);
    box.show();
    // "pass of 14:31" is not a record, so its line gets the usual line mark.
    box.setPlainText(QStringLiteral("pass of 14:31"));
    // Offsets 4 and 93 + 91 are the fifth character of the first heard record and the last
    // character of the second, heard with certainty 0.62 and 0.1.
    box.AppendHeard(Heard({ { 4, 0.62f }, { 93 + 91, 0.1f } }));

    // Below the line there, one change, so one undo takes it back.
    const int at = 14; // after "pass of 14:31\n"
    // The existing line and the two heard records each take a line of their own, three blocks in
    // all.
    QCOMPARE(box.document()->blockCount(), 3);
    const QList<QPair<int, QString>> tints = HeardTints(box);
    QCOMPARE(tints.size(), 2);
    // Offsets into the heard text shift by 14 in the document: 14 + 4 = 18 holds "B" and 14 + 184
    // = 198 holds "0".
    QCOMPARE(tints[0], qMakePair(at + 4, QStringLiteral("B")));
    QCOMPARE(tints[1], qMakePair(at + 93 + 91, QStringLiteral("0")));
    // The less certain, the stronger the tint; both light, as the other marks are.
    const auto alpha = [&box](int i) {
        // Index 0 of the extra selections is the first line's mark, so heard tint i sits at index
        // i + 1.
        return box.extraSelections()[i + 1].format.background().color().alpha();
    };
    // The tint at certainty 0.1 must be stronger than the one at 0.62.
    QVERIFY(alpha(1) > alpha(0));
    QVERIFY(alpha(1) < 128);

    QTextCursor cursor(box.document());
    cursor.setPosition(at + 4);
    const QRect character = box.cursorRect(cursor);
    // The cursor rectangle at position 18 is the thin caret before that character, so two pixels
    // right of its centre lies on the character; 0.62 is reported as 62 %.
    QCOMPARE(box.MarkAt(character.center() + QPoint(2, 0)), QStringLiteral("heard with 62 % certainty"));
    // Its neighbour is not marked, and the first line keeps its own reason.
    QCOMPARE(box.MarkAt(character.center() - QPoint(4, 0)), QString());
    // The first line has 11 characters once its spaces are left out.
    QCOMPARE(box.MarkAt(QPoint(5, 5)), QStringLiteral("11 characters, 92 expected (spaces do not count)"));

    // A single undo removes all the heard text, so AppendHeard makes one undoable edit.
    box.undo();
    QCOMPARE(box.toPlainText(), QStringLiteral("pass of 14:31"));
    // The tints go away with the text they covered.
    QVERIFY(HeardTints(box).isEmpty());
}

void PasteBoxTest::heardMarksFollowEdits_data()
{
    QTest::addColumn<int>("position"); // where the edit happens, from the marked character
    QTest::addColumn<int>("remove"); // characters removed there before typing
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("moved"); // where the kept mark is afterwards

    // Two characters typed before the marked one push its tint two places right.
    QTest::newRow("typed before") << 0 << 0 << "xy" << true << 2;
    // Typing just after the marked character leaves the tint where it was.
    QTest::newRow("typed right after") << 1 << 0 << "x" << true << 0;
    // Deleting the two characters before it pulls the tint two places left.
    QTest::newRow("deleted before") << -2 << 2 << "" << true << -2;
    // Removing the marked character drops its tint, and so does typing over it in the next row.
    QTest::newRow("deleted") << 0 << 1 << "" << false << 0;
    QTest::newRow("typed over") << 0 << 1 << "7" << false << 0;
}

void PasteBoxTest::heardMarksFollowEdits()
{
    QFETCH(int, position);
    QFETCH(int, remove);
    QFETCH(QString, typed);
    QFETCH(bool, kept);
    QFETCH(int, moved);

    PasteBox box;
    box.resize(900, 200);
    box.show();
    // Offset 30 lies inside the first heard record; with the box empty beforehand, the test treats
    // it as the document position too.
    constexpr int kMarked = 30;
    box.AppendHeard(Heard({ { kMarked, 0.5f } }));
    const QString before = box.toPlainText();

    QTextCursor cursor(box.document());
    // The anchor sits at the edit point and the position after the characters to remove, giving a
    // selection of length remove, empty when remove is 0.
    cursor.setPosition(kMarked + position);
    cursor.setPosition(kMarked + position + remove, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);
    // Each typed character reaches the viewport as a key click, which replaces any selection.
    for (const QChar c : typed)
        QTest::keyClick(box.viewport(), c.toLatin1());
    // With nothing to type, Delete removes the selection.
    if (typed.isEmpty())
        QTest::keyClick(box.viewport(), Qt::Key_Delete);

    const QList<QPair<int, QString>> tints = HeardTints(box);
    if (!kept) {
        QVERIFY(tints.isEmpty());
        return;
    }
    QCOMPARE(tints.size(), 1);
    QCOMPARE(tints[0].first, kMarked + moved);
    // A kept tint must still cover the character that was marked before the edit.
    QCOMPARE(tints[0].second, before.mid(kMarked, 1));
}

// QTEST_MAIN builds a QApplication, which the widgets need, and runs every test slot.
QTEST_MAIN(PasteBoxTest)
#include "paste_box_test.moc"
