/*
 * Checks the one-line text that sums up what a decode left out. The data function pairs a record
 * count, the lines rejected and the lines with unreadable characters with the exact sentence
 * expected. The test builds DecodeNotes from each row and compares it with what DecodeStatusText
 * returns. The rows show that nothing is written when nothing was left out, and that up to four
 * lines are named; beyond four, three are named and the rest counted. The notice about loading
 * only the first 100 records comes first, joined to the other parts by semicolons.
 */
#include "shell/decode_status.h"

#include "decoding/frame_decoder.h"

#include <QTest>

using decoding::LineVerdict;

class DecodeStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void tellsWhatWasNotRead_data();
    void tellsWhatWasNotRead();
};

void DecodeStatusTest::tellsWhatWasNotRead_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<int>>("rejected");
    QTest::addColumn<QList<int>>("unreadable");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all read") << 12 << QList<int> {} << QList<int> {} << QString();
    // Zero records with nothing skipped also gives an empty text, not a sentence about having no
    // records.
    QTest::newRow("nothing at all") << 0 << QList<int> {} << QList<int> {} << QString();
    QTest::newRow("one line skipped") << 1 << QList<int> { 2 } << QList<int> {}
                                      << "1 record; line 2 is not a record (hover it for why)";
    QTest::newRow("two lines skipped")
        << 12 << QList<int> { 3, 9 } << QList<int> {}
        << "12 records; lines 3 and 9 are not records (hover them for why)";
    QTest::newRow("four lines named")
        << 5 << QList<int> { 1, 2, 3, 4 } << QList<int> {}
        << "5 records; lines 1, 2, 3 and 4 are not records (hover them for why)";
    QTest::newRow("many lines counted")
        << 5 << QList<int> { 1, 2, 3, 4, 5, 6 } << QList<int> {}
        << "5 records; lines 1, 2, 3 and 3 more are not records (hover them for why)";
    QTest::newRow("unreadable characters")
        << 4 << QList<int> {} << QList<int> { 7 }
        << "4 records; line 7 has characters that could not be read";
    QTest::newRow("beyond the store")
        << 137 << QList<int> {} << QList<int> {} << "Only the first 100 of 137 records are loaded";
    QTest::newRow("beyond the store and skipped")
        << 101 << QList<int> { 1 } << QList<int> { 5, 6 }
        << "Only the first 100 of 101 records are loaded; line 1 is not a record (hover it for "
           "why); lines 5 and 6 have characters that could not be read";
}

void DecodeStatusTest::tellsWhatWasNotRead()
{
    QFETCH(int, records);
    QFETCH(QList<int>, rejected);
    QFETCH(QList<int>, unreadable);
    QFETCH(QString, expected);

    decoding::DecodeNotes notes;
    // Every rejected line gets the same verdict and last value, since the expected sentences
    // depend only on line numbers and counts.
    for (int line : rejected)
        notes.rejected.push_back({ static_cast<std::size_t>(line), LineVerdict::WrongLength, 3 });
    for (int line : unreadable)
        notes.unreadable.push_back(static_cast<std::size_t>(line));
    QCOMPARE(shell::DecodeStatusText(static_cast<std::size_t>(records), notes), expected);
}

QTEST_MAIN(DecodeStatusTest)
#include "decode_status_test.moc"
