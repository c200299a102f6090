/*
 * Exercises the application object and its message and error boxes: titles, closing periods, keys,
 * placement, ownership, accessibility, handler errors and how a run ends. Most tests take their
 * cases from a table in the matching _data function. Boxes are met either through TBoxRecorder, or
 * through a presenter that queues timers and then runs the real modal loop, so that the timers can
 * look at the open box and close it. The tests share one forms::Application, initialized once at
 * the start, so the tests that create forms must leave it without a main form. The title of a
 * renamed file and the exit of a whole program are tried in child processes.
 */
#include "forms/application.h"
#include "forms/dialogs.h"
#include "test_support/links.h"
#include "test_support/qt/application_run.h"
#include "test_support/qt/box_recorder.h"
#include "test_support/qt/controls.h"
#include "test_support/qt/form_session.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace {

using test_support::Press;
using test_support::TBoxRecorder;
using test_support::TPress;
using test_support::TSeenBox;

// Counts constructions and destructions, so that equal totals show that no form was left behind.
// The counters are static and run on through the whole test program, so compare them with each
// other, not with a fixed number.
class TPlainForm : public forms::TForm {
public:
    TPlainForm() { ++Created; }
    ~TPlainForm() override { ++Freed; }
    // An implicit copy would raise Freed when it ends without having raised Created, which would
    // upset the balance.
    TPlainForm(const TPlainForm&) = delete;
    TPlainForm& operator=(const TPlainForm&) = delete;

    static inline int Created = 0;
    static inline int Freed = 0;
};

// The constructor throws, so no object of this class ever comes to exist and its destructor never
// runs. Q_OBJECT gives it a class name of its own in the meta-object, instead of the one inherited
// from TForm.
class TFailingForm : public forms::TForm {
    Q_OBJECT

public:
    TFailingForm() { throw std::runtime_error("no room"); }
};

// Shows one box as the program does, handed to `presenter`: the error box
// of a handler's exception, or a message.
void ShowBoxThrough(bool error, forms::TDialogPresenter presenter)
{
    // The earlier presenter is kept and put back at the end, because the callers' lambdas refer to
    // their own local variables and must not stay installed after the test returns.
    const forms::TDialogPresenter previous = forms::SetDialogPresenter(std::move(presenter));
    if (error) {
        forms::Application->ShowException(std::runtime_error("x"));
    } else {
        forms::ShowMessage(QStringLiteral("x"));
    }
    forms::SetDialogPresenter(previous);
}

}  // namespace

class TApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void TitleRule_data();
    void TitleRule();
    void TitleOfTheRealFile_data();
    void TitleOfTheRealFile();
    void PeriodRule_data();
    void PeriodRule();

    void Boxes_data();
    void Boxes();
    void BoxKeys_data();
    void BoxKeys();
    void MessageCentredAndWrapped_data();
    void MessageCentredAndWrapped();
    void BoxesBelongToTheWindow_data();
    void BoxesBelongToTheWindow();
    void BoxesToAssistiveTechnology_data();
    void BoxesToAssistiveTechnology();

    void HandlerBoundary_data();
    void HandlerBoundary();
    void HandlersRunOneAtATime();

    void RunEndsWhenTheMainFormCloses();
    void RunGivesTheLoopsStatus();
    void FailedFormIsNotKept();
    void ProgramEnds_data();
    void ProgramEnds();
};

// Qt Test calls this once, before the first test function.
void TApplicationTest::initTestCase()
{
    forms::Application->Initialize();
}

// The title is the file name after the last slash, cut at its first dot, with the letters after
// the first one made lower case. So "/opt/x/SCHEDULE.BIN" gives "SCHEDULE.BIN", then "SCHEDULE",
// then "Schedule".
void TApplicationTest::TitleRule_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("plain name") << "/usr/bin/musor" << "musor";
    QTest::newRow("upper case cut at the dot") << "/opt/x/SCHEDULE.BIN" << "Schedule";
    QTest::newRow("first letter kept as it is") << "PROGRAM.EXE" << "Program";
    QTest::newRow("cut at the first dot") << "/x/my.prog.v2" << "my";
    QTest::newRow("dots in the directory ignored") << "/a.b/c.d/musor" << "musor";
    QTest::newRow("no extension, upper case") << "MUSOR" << "Musor";
    // Lower-casing has to cover more than ASCII: otherwise the second accented capital would stay
    // as it is, in the middle of a lower-case word.
    QTest::newRow("accented capitals") << QStringLiteral("/x/ÁRVÍZ.BIN") << QStringLiteral("Árvíz");
    // The first dot is at position 0, so nothing is left before it. The rule has to cope with a
    // name that has no first letter.
    QTest::newRow("leading dot leaves nothing") << "/home/u/.hidden" << "";
    QTest::newRow("single letter") << "x" << "x";
}

void TApplicationTest::TitleRule()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(forms::ApplicationTitle(path), title);
}

void TApplicationTest::TitleOfTheRealFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("symlink");
    QTest::addColumn<QString>("title");

    QTest::newRow("copy under an upper-case name") << "SCHEDULE.BIN" << false << "Schedule";
    QTest::newRow("copy as PROGRAM.EXE") << "PROGRAM.EXE" << false << "Program";
    QTest::newRow("non-ASCII name keeps its letters")
        << QStringLiteral("Műsor.exe") << false << QStringLiteral("Műsor");
    // This row exists only where the platform can start a program through a link. The title then
    // follows the file linked to, not the name of the link.
    if (test_support::LinksStartPrograms) {
        QTest::newRow("symbolic link shows the real file") << "LINKED.BIN" << true << "title_probe";
    }
}

void TApplicationTest::TitleOfTheRealFile()
{
    QFETCH(QString, name);
    QFETCH(bool, symlink);
    QFETCH(QString, title);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // TITLE_PROBE must be defined as a string literal when this is compiled, naming the program to
    // copy or link.
    const QString probe = QStringLiteral(TITLE_PROBE);
    const QString started = dir.filePath(name);
    QVERIFY(symlink ? QFile::link(probe, started) : QFile::copy(probe, started));

    // Declared after the directory, the process object is destroyed first, so the directory is
    // removed once nothing runs from it.
    QProcess process;
    process.start(started, {});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // The whole output is compared, so the probe has to print its title in UTF-8 and nothing more,
    // not even a line end.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), title);
}

// A period is added when the last character has a higher code than the period itself. The slash
// (0x2F) comes just after the period (0x2E) and gets one; the hyphen (0x2D), the comma, the blank,
// the quote and the closing parenthesis come before it and do not.
void TApplicationTest::PeriodRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter gets a period") << "File not found" << "File not found.";
    QTest::newRow("digit gets a period") << "I/O error 1005" << "I/O error 1005.";
    QTest::newRow("slash sorts after the period") << "a/" << "a/.";
    QTest::newRow("accented letter gets a period")
        << QStringLiteral("hibás fájlnév") << QStringLiteral("hibás fájlnév.");
    QTest::newRow("period kept single") << "Done." << "Done.";
    QTest::newRow("exclamation mark kept") << "Hiba!" << "Hiba!";
    QTest::newRow("trailing blank kept") << "ends in a blank " << "ends in a blank ";
    QTest::newRow("comma kept") << "a," << "a,";
    QTest::newRow("hyphen kept") << "a-" << "a-";
    QTest::newRow("closing parenthesis sorts before the period") << "(code 5)" << "(code 5)";
    QTest::newRow("quote sorts before the period") << "\"x\"" << "\"x\"";
    QTest::newRow("empty stays empty") << "" << "";
}

void TApplicationTest::PeriodRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(forms::ExceptionText(message), shown);
}

void TApplicationTest::Boxes_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");

    QTest::newRow("message has no icon") << false << QStringLiteral("Végig beolvastam!") << int(QMessageBox::NoIcon);
    QTest::newRow("message text is plain, not markup") << false << "<b>1</b>" << int(QMessageBox::NoIcon);
    // The text is the one shown. The test raises "File not found", so this row also covers the
    // period added on the way to the box.
    QTest::newRow("error has the stop icon") << true << "File not found." << int(QMessageBox::Critical);
}

void TApplicationTest::Boxes()
{
    QFETCH(bool, error);
    QFETCH(QString, text);
    QFETCH(int, icon);

    // It has to exist before the box is asked for. The call then returns with the box noted in
    // Seen, and the test closes nothing itself.
    TBoxRecorder boxes;
    if (error) {
        forms::Application->ShowException(std::runtime_error("File not found"));
    } else {
        forms::ShowMessage(text);
    }

    QCOMPARE(boxes.Seen.size(), 1);
    const TSeenBox& seen = boxes.Seen.front();
    // The expected title is this test program's own file name, so renaming the executable means
    // changing it here and in the accessibility test.
    QCOMPARE(seen.Title, QStringLiteral("application_test"));
    QCOMPARE(seen.Text, text);
    QCOMPARE(int(seen.Icon), icon);
    // With Qt's automatic format, "<b>1</b>" would be taken for markup and shown as a bold 1.
    QCOMPARE(seen.Format, Qt::PlainText);
    QCOMPARE(seen.Buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(seen.OkIsDefault);
    QVERIFY(seen.OkIsEscape);
}

void TApplicationTest::BoxKeys_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("window");  // the box over an active window, which gets the keyboard back

    QTest::newRow("Enter closes the message") << false << int(Qt::Key_Return) << false;
    QTest::newRow("Escape closes the message") << false << int(Qt::Key_Escape) << false;
    QTest::newRow("Space on OK closes the message") << false << int(Qt::Key_Space) << false;
    QTest::newRow("Enter closes the error box") << true << int(Qt::Key_Return) << false;
    QTest::newRow("Escape closes the error box") << true << int(Qt::Key_Escape) << false;
    QTest::newRow("the window has the keyboard again after the message") << false << int(Qt::Key_Return) << true;
    QTest::newRow("the window has the keyboard again after the error box") << true << int(Qt::Key_Return) << true;
}

void TApplicationTest::BoxKeys()
{
    QFETCH(bool, error);
    QFETCH(int, key);
    QFETCH(bool, window);

    forms::TForm form;
    if (window) {
        QVERIFY(test_support::ShowActive(form));
    }
    // The real modal run: the key must end it; the fallback timer only
    // keeps a failing test from hanging.
    bool modal = false;
    bool closedByKey = false;
    ShowBoxThrough(error, [&](QMessageBox& box) {
        // Queued before exec(), the timer fires inside the box's own modal loop, when the box is
        // open.
        QTimer::singleShot(0, &box, [&] {
            modal = box.isModal() && QApplication::activeModalWidget() == &box;
            // A box owned by an active window counts as active before it
            // has the keyboard.
            if (!QTest::qWaitFor([&box] { return QApplication::activeWindow() == &box; })) {
                // Leaving here keeps closedByKey false. The box then stays until the fallback
                // timer ends it, and the test fails after the loop.
                return;
            }
            // The key goes to the widget that has the focus, not to the box, because Space works
            // only if OK really has the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            closedByKey = !box.isVisible();
        });
        // The box is the timer's context, so the timer is dropped if the box is destroyed first.
        QTimer::singleShot(5000, &box, [&box] { box.done(-1); });
        box.exec();
    });

    // The checks stand outside the lambdas, as a failing QVERIFY only returns from the function it
    // is in. Within the timer's lambda it would leave the box open and the test running.
    QVERIFY(modal);
    QVERIFY(closedByKey);
    // With a window manager or without one.
    if (window) {
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QGuiApplication::focusWindow(), form.windowHandle());
    }
}

void TApplicationTest::MessageCentredAndWrapped_data()
{
    QTest::addColumn<bool>("window");

    QTest::newRow("with no window open") << false;
    QTest::newRow("on the screen, not over its window at the side") << true;
}

void TApplicationTest::MessageCentredAndWrapped()
{
    QFETCH(bool, window);

    forms::TForm form;
    if (window) {
        // A small window in the corner has its centre near (100, 40), so a box centred over it
        // would be clearly off the centre of the screen.
        form.setGeometry(QRect(QPoint(0, 0), QSize(200, 80)));
        QVERIFY(test_support::ShowActive(form));
    }
    // The 200 numbered words make 1290 characters with their blanks. The blanks give the text
    // places to wrap.
    QString longText;
    for (int word = 0; word < 200; ++word) {
        longText += QStringLiteral("szó%1 ").arg(word);
    }

    QRect shownAt;
    QRect screen;
    int textWidth = 0;
    const forms::TDialogPresenter previous = forms::SetDialogPresenter([&](QMessageBox& box) {
        QTimer::singleShot(0, &box, [&] {
            shownAt = box.frameGeometry();
            screen = box.screen()->availableGeometry();
            // The label is found by its text, whatever its name in the box. If none matches,
            // textWidth stays 0 and the first check below fails.
            for (const QLabel* label : box.findChildren<QLabel*>()) {
                if (label->text() == longText) {
                    textWidth = label->width();
                }
            }
            box.accept();
        });
        box.exec();
    });
    forms::ShowMessage(longText);
    forms::SetDialogPresenter(previous);

    QVERIFY(textWidth > 0);
    QVERIFY2(textWidth <= screen.width() / 2, qPrintable(QString::number(textWidth)));
    // QRect::center() gives whole pixels, so both centres may be rounded; two pixels of difference
    // are allowed for that.
    QVERIFY2(qAbs(shownAt.center().x() - screen.center().x()) <= 2, qPrintable(QString::number(shownAt.x())));
    QVERIFY2(qAbs(shownAt.center().y() - screen.center().y()) <= 2, qPrintable(QString::number(shownAt.y())));
}

void TApplicationTest::BoxesBelongToTheWindow_data()
{
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("error");

    QTest::newRow("message over the active form") << true << false;
    QTest::newRow("error box over the active form") << true << true;
    QTest::newRow("message with no window open") << false << false;
}

void TApplicationTest::BoxesBelongToTheWindow()
{
    QFETCH(bool, window);
    QFETCH(bool, error);

    forms::TForm form;
    if (window) {
        QVERIFY(test_support::ShowActive(form));
    }
    // Several of these start with the opposite of what is expected, so a presenter or timer that
    // never ran cannot pass: the box starts out not modal and not enabled.
    QWidget* parent = nullptr;
    QWindow* transientParent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::WindowFlags flags;
    bool boxEnabled = false;
    bool formEnabled = true;
    ShowBoxThrough(error, [&](QMessageBox& box) {
        QTimer::singleShot(0, &box, [&] {
            parent = box.parentWidget();
            // The native window handle is there once the box is shown, which is why this is read
            // from the timer and not before exec().
            transientParent = box.windowHandle()->transientParent();
            modality = box.windowModality();
            flags = box.windowFlags();
            boxEnabled = box.isEnabled() && box.button(QMessageBox::Ok)->isEnabled();
            formEnabled = form.isEnabled();
            box.accept();
        });
        box.exec();
    });

    QCOMPARE(parent, window ? &form : nullptr);
    QCOMPARE(transientParent, window ? form.windowHandle() : nullptr);
    QCOMPARE(modality, Qt::ApplicationModal);
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowTitleHint) && flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint) && !flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(boxEnabled);
    // An active form is disabled while the box is open. Without a window the form was never shown
    // and stays enabled. The next check wants it enabled again once the box has gone.
    QCOMPARE(formEnabled, !window);
    QVERIFY(form.isEnabled());
}

void TApplicationTest::BoxesToAssistiveTechnology_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("description");

    QTest::newRow("an error box is an alert") << true << int(QAccessible::AlertMessage) << "";
    // "x" is the text that ShowBoxThrough gives to both kinds of box; the error box is expected to
    // give no description at all.
    QTest::newRow("a message is a dialog described by its text") << false << int(QAccessible::Dialog) << "x";
}

void TApplicationTest::BoxesToAssistiveTechnology()
{
    QFETCH(bool, error);
    QFETCH(int, role);
    QFETCH(QString, description);

    QAccessible::Role seenRole = QAccessible::NoRole;
    QString name;
    QString seenDescription;
    bool okIsDefault = false;
    // This presenter never calls exec(): the accessible properties are read from a box that is not
    // shown, and returning from the presenter ends the call.
    ShowBoxThrough(error, [&](QMessageBox& box) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box);
        seenRole = accessible->role();
        name = accessible->text(QAccessible::Name);
        seenDescription = accessible->text(QAccessible::Description);
        okIsDefault = QAccessible::queryAccessibleInterface(box.button(QMessageBox::Ok))->state().defaultButton;
    });

    QCOMPARE(int(seenRole), role);
    QCOMPARE(name, QStringLiteral("application_test"));
    QCOMPARE(seenDescription, description);
    QVERIFY(okIsDefault);
}

void TApplicationTest::HandlerBoundary_data()
{
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<QString>("shown");

    QTest::newRow("run-time error gets its period") << "File not found" << "File not found.";
    QTest::newRow("exclamation mark stays") << "Hiba!" << "Hiba!";
    QTest::newRow("UTF-8 message") << QStringLiteral("Érvénytelen") << QStringLiteral("Érvénytelen.");
    // An empty text is a mark for the test, which then throws an int instead of an exception with
    // a message.
    QTest::newRow("not a std::exception") << "" << "Unknown error.";
}

void TApplicationTest::HandlerBoundary()
{
    QFETCH(QString, thrown);
    QFETCH(QString, shown);

    TBoxRecorder boxes;
    forms::TButton failing;
    failing.OnClick = [&](forms::TObject*) {
        if (thrown.isEmpty()) {
            throw 42;
        }
        // toStdString() encodes as UTF-8, so the accented row shows that the message is decoded as
        // UTF-8 again on its way to the box.
        throw std::runtime_error(thrown.toStdString());
    };
    int clicks = 0;
    forms::TObject* sender = nullptr;
    forms::TButton working;
    working.OnClick = [&](forms::TObject* from) {
        ++clicks;
        sender = from;
    };

    // The exception has to be turned into a box inside the click. If it came out of Press, the
    // test would end here.
    Press(failing, TPress::Click);
    QCOMPARE(boxes.Seen.size(), 1);
    QCOMPARE(boxes.Seen.front().Text, shown);
    QCOMPARE(int(boxes.Seen.front().Icon), int(QMessageBox::Critical));

    // Nothing is left broken: both buttons work again at once.
    Press(working, TPress::Click);
    QCOMPARE(clicks, 1);
    QCOMPARE(sender, &working);
    Press(failing, TPress::Click);
    QCOMPARE(boxes.Seen.size(), 2);
}

void TApplicationTest::HandlersRunOneAtATime()
{
    // A handler that lets events in, as a box's loop does: a click that
    // comes in meanwhile must not start a second handler.
    forms::TButton other;
    int otherRuns = 0;
    other.OnClick = [&](forms::TObject*) { ++otherRuns; };
    forms::TButton waiting;
    // Starts at -1, so that a handler that never ran is not mistaken for one during which no other
    // ran.
    int othersDuringWait = -1;
    waiting.OnClick = [&](forms::TObject*) {
        QEventLoop loop;
        // The click is queued ahead of the quit, so it arrives while the nested loop runs and the
        // first handler has not yet returned.
        QTimer::singleShot(0, &other, &QAbstractButton::click);
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        othersDuringWait = otherRuns;
    };

    Press(waiting, TPress::Click);
    QCOMPARE(othersDuringWait, 0);
    // Still 0 after the handler has returned: the click that came in meanwhile is dropped, not
    // kept for later.
    QCOMPARE(otherRuns, 0);
    // Once it has ended, the other one runs again.
    Press(other, TPress::Click);
    QCOMPARE(otherRuns, 1);
}

void TApplicationTest::RunEndsWhenTheMainFormCloses()
{
    // A QPointer becomes null when its object is destroyed, which is how the test sees that the
    // forms were freed.
    QPointer<TPlainForm> form;
    QPointer<TPlainForm> second;
    // The first form created becomes the main form; the one created next does not take its place.
    forms::Application->CreateForm(form);
    {
        // A reference that ends before the forms are freed is not written
        // to when they are.
        QPointer<TPlainForm> shortLived;
        forms::Application->CreateForm(shortLived);
        second = shortLived;
    }
    QVERIFY(form != nullptr);
    QCOMPARE(forms::Application->MainForm(), form.data());

    bool shownNormal = false;
    QTimer::singleShot(0, form, [&] {
        shownNormal = form->isVisible() && form->windowState() == Qt::WindowNoState;
        // The second form is open when the main form closes, so the run must end because of the
        // main form and not because the last window has gone.
        second->show();
        form->close();
    });
    QVERIFY(test_support::RunApplicationWithin(std::chrono::seconds(10)));
    QVERIFY(shownNormal);
    QVERIFY(form.isNull());
    QVERIFY(second.isNull());
    QCOMPARE(TPlainForm::Freed, TPlainForm::Created);
    QCOMPARE(forms::Application->MainForm(), nullptr);
}

void TApplicationTest::RunGivesTheLoopsStatus()
{
    QPointer<TPlainForm> form;
    forms::Application->CreateForm(form);
    // The form is never closed here. The loop's status must come back through Run(), and the form
    // must be freed all the same.
    QTimer::singleShot(0, form, [] { QCoreApplication::exit(3); });
    QCOMPARE(forms::Application->Run(), 3);
    QVERIFY(form.isNull());
}

void TApplicationTest::FailedFormIsNotKept()
{
    QPointer<TFailingForm> failing;
    try {
        forms::Application->CreateForm(failing);
        // QFAIL records the failure and returns, so the checks after the catch are skipped.
        QFAIL("the form was created");
    } catch (const forms::TCreateFormError& error) {
        // The message joins the class name of the form and the text of the exception its
        // constructor threw.
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("cannot create the form TFailingForm: no room"));
    }
    QVERIFY(failing.isNull());
    QCOMPARE(forms::Application->MainForm(), nullptr);
}

// Two probe forms are built before the failing one in the "throw" case, so both must still be
// freed. With "throw-other" the very first form fails, so there is none to free and the count is
// 0.
void TApplicationTest::ProgramEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");  // the program's own line on stderr, if any
    QTest::addColumn<int>("freed");      // forms freed with the application

    QTest::newRow("main form closed: status 0") << QStringList{"close"} << 0 << "" << 2;
    QTest::newRow("loop ended with 3: status 3") << QStringList{"exit", "3"} << 3 << "" << 2;
    QTest::newRow("a form cannot be built: a line and status 1")
        << QStringList{"throw"} << 1 << "entry_probe: cannot create the form TFailingForm: no room for the window" << 2;
    QTest::newRow("the main form throws no std::exception")
        << QStringList{"throw-other"} << 1 << "entry_probe: unknown error" << 0;
}

void TApplicationTest::ProgramEnds()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(int, freed);

    // In text mode, as the lines end in CR LF on Windows.
    QProcess process;
    process.start(QStringLiteral(ENTRY_PROBE), arguments, QIODevice::ReadWrite | QIODevice::Text);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    // Qt may add warnings of its own about the environment.
    const QStringList own = QString::fromUtf8(process.readAllStandardError())
                                .split(u'\n', Qt::SkipEmptyParts)
                                .filter(QRegularExpression(QStringLiteral("^entry_probe: ")));
    QCOMPARE(own, error.isEmpty() ? QStringList() : QStringList{error});
    const QString freedLine = QStringLiteral("freed with the application\n");
    // The whole output must be this line, once for each form. A form freed after QApplication
    // prints another line and fails the comparison; a count of 0 expects no output.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), freedLine.repeated(freed));
}

// Supplies main() with a QApplication. The moc output is included after it because the Q_OBJECT
// classes are defined in this source file and must be complete by then.
QTEST_MAIN(TApplicationTest)
#include "application_test.moc"
