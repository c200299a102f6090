/*
 * Drives the two buttons of the real Form1 and checks what the user sees: the message box, the
 * counter and the lines in the list. Button1 loads musor.txt from the current folder and ends in
 * one box; Button2 appends three tally lines for whatever table the last load left. Form1, its
 * list and the loaded table are shared by all the tests here, so the order of the slots matters
 * and the list is judged by its growth and its last lines.
 */
#include "forms/application.h"
#include "forms/dialogs.h"
#include "shell/form1.h"
#include "test_support/file_sharing.h"
#include "test_support/qt/box_recorder.h"
#include "test_support/qt/controls.h"
#include "test_support/qt/form_session.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <optional>

namespace {

using test_support::Press;
using test_support::TBoxRecorder;
using test_support::TPress;
using test_support::UseScheduleFile;

// What stands at musor.txt besides the fixture: it as it is, a folder of
// that name, or the fixture held open for writing as another program
// would.
enum class TSetup { AsItIs, Folder, HeldForWriting };

// Reads from the end because the list keeps the lines of earlier tests. The count must not exceed
// the number of lines, or the first index would be negative.
QStringList LastLines(qsizetype count)
{
    QStringList lines;
    const int total = Form1->ListBox1->Items.Count();
    for (int index = total - static_cast<int>(count); index < total; ++index) {
        lines << Form1->ListBox1->Items[index];
    }
    return lines;
}

// The three lines one press of Button2 is expected to append, in station order.
QStringList Tally(int station1, int station2, int station3)
{
    return {QStringLiteral("1.adón: %1").arg(station1), QStringLiteral("2.adón: %1").arg(station2),
            QStringLiteral("3.adón: %1").arg(station3)};
}

}  // namespace

// Lets the enum travel through a QVariant, which is how QTest::addColumn and QFETCH pass a row's
// values. The macro has to stand outside the namespaces.
Q_DECLARE_METATYPE(TSetup)

class TForm1HandlersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    // First: the table is still as the program starts.
    void TallyBeforeAnyLoad();
    void Load_data();
    void Load();
    void TallyNeverClears();

    void cleanupTestCase();

private:
    // Optional so that the session begins in initTestCase and ends in cleanupTestCase, not with
    // the test object itself.
    std::optional<test_support::TFormSession<TForm1>> session_;
};

void TForm1HandlersTest::initTestCase()
{
    session_.emplace(Form1, "musor-handlers");
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

// Qt Test runs the slots in declaration order. After Load has run, the table would hold entries
// and the list would hold lines, so neither the zeros nor the count of exactly 3 would hold from a
// later place.
void TForm1HandlersTest::TallyBeforeAnyLoad()
{
    Press(*Form1->Button2, TPress::Mouse);
    QCOMPARE(Form1->ListBox1->Items.Count(), 3);
    QCOMPARE(LastLines(3), Tally(0, 0, 0));
}

void TForm1HandlersTest::Load_data()
{
    QTest::addColumn<QString>("fixture");  // empty: no musor.txt at all
    QTest::addColumn<TSetup>("setup");
    QTest::addColumn<TPress>("press");
    QTest::addColumn<QString>("counterBefore");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("counterAfter");
    QTest::addColumn<QStringList>("tally");

    const int message = QMessageBox::NoIcon;
    const int error = QMessageBox::Critical;
    // Where a load gets as far as entries, the tally adds up to the counter: 2 + 1 + 1 = 4 here, 0
    // + 2 + 1 = 3 for the file that ends early, and 0 + 1 + 0 = 1 for the malformed one, whose
    // first entry stays loaded.
    QTest::newRow("all read, counter typed over")
        << "four_entries.txt" << TSetup::AsItIs << TPress::Mouse << "99" << message
        << QStringLiteral("Végig beolvastam!") << "4" << Tally(2, 1, 1);
    QTest::newRow("file ends early, by Space") << "three_of_five.txt" << TSetup::AsItIs << TPress::Space << "0"
                                               << message << QStringLiteral("Hiba történt!") << "3" << Tally(0, 2, 1);
    QTest::newRow("malformed station, by Enter") << "bad_second_station.txt" << TSetup::AsItIs << TPress::Enter << "0"
                                                 << error << "Invalid numeric input." << "1" << Tally(0, 1, 0);
    // The count cannot be read, so the earlier load's table and counter stay.
    QTest::newRow("no file") << "" << TSetup::AsItIs << TPress::Mouse << "7" << error << "File not found." << "7"
                             << Tally(2, 1, 1);
    QTest::newRow("a folder named musor.txt")
        << "" << TSetup::Folder << TPress::Mouse << "7" << error << "File access denied." << "7" << Tally(2, 1, 1);
    if (test_support::WritersKeepReadersOut) {
        QTest::newRow("held open for writing by another program, shown by its code")
            << "four_entries.txt" << TSetup::HeldForWriting << TPress::Mouse << "7" << error << "I/O error 32."
            << "7" << Tally(2, 1, 1);
    }
}

// Loads a known good file first, then the row's own, so that a row whose load fails outright can
// show that the earlier table survives it.
void TForm1HandlersTest::Load()
{
    QFETCH(QString, fixture);
    QFETCH(TSetup, setup);
    QFETCH(TPress, press);
    QFETCH(QString, counterBefore);
    QFETCH(int, icon);
    QFETCH(QString, shown);
    QFETCH(QString, counterAfter);
    QFETCH(QStringList, tally);

    {
        // Every row starts from a complete load of the same file.
        TBoxRecorder boxes;
        UseScheduleFile(QStringLiteral("four_entries.txt"));
        Press(*Form1->Button1, TPress::Mouse);
        QCOMPARE(boxes.Seen.size(), 1);
    }
    UseScheduleFile(fixture);
    // Declared at function level so that the file stays open through the press below.
    QFile held(QStringLiteral("musor.txt"));
    if (setup == TSetup::Folder) {
        QVERIFY(QDir().mkdir(QStringLiteral("musor.txt")));
    } else if (setup == TSetup::HeldForWriting) {
        // Append keeps the fixture's content; WriteOnly by itself would truncate it.
        QVERIFY(held.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    // The starting text differs from the expected outcome where a load should write it (99 becomes
    // 4) and equals it where the load should leave it alone (7 stays 7).
    Form1->SpinEdit1->findChild<QLineEdit*>()->setText(counterBefore);

    TBoxRecorder boxes;
    Press(*Form1->Button1, press);
    QCOMPARE(boxes.Seen.size(), 1);
    QCOMPARE(boxes.Seen.front().Title, QStringLiteral("form1_handlers_test"));
    QCOMPARE(int(boxes.Seen.front().Icon), icon);
    QCOMPARE(boxes.Seen.front().Text, shown);
    QCOMPARE(Form1->SpinEdit1->text(), counterAfter);

    // Whatever the load ended with, the window goes on working.
    QVERIFY(Form1->isEnabled() && Form1->Button1->isEnabled() && Form1->Button2->isEnabled());
    const int linesBefore = Form1->ListBox1->Items.Count();
    Press(*Form1->Button2, TPress::Mouse);
    QCOMPARE(Form1->ListBox1->Items.Count(), linesBefore + 3);
    QCOMPARE(LastLines(3), tally);
    // Still the one box from the load: the tally shows none of its own.
    QCOMPARE(boxes.Seen.size(), 1);
}

void TForm1HandlersTest::TallyNeverClears()
{
    UseScheduleFile(QStringLiteral("four_entries.txt"));
    {
        TBoxRecorder boxes;
        Press(*Form1->Button1, TPress::Mouse);
    }
    const int linesBefore = Form1->ListBox1->Items.Count();
    Press(*Form1->Button2, TPress::Mouse);
    Press(*Form1->Button2, TPress::Enter);
    // Two presses of three lines each, the second set placed after the first and not in its stead.
    QCOMPARE(Form1->ListBox1->Items.Count(), linesBefore + 6);
    QCOMPARE(LastLines(6), Tally(2, 1, 1) + Tally(2, 1, 1));
}

void TForm1HandlersTest::cleanupTestCase()
{
    session_.reset();
}

QTEST_MAIN(TForm1HandlersTest)
#include "form1_handlers_test.moc"
