/*
 * Checks that Form1 is truly shut off while one of its message boxes is open, and comes back once
 * the box closes. TOpenBoxes replaces the dialog presenter with one that runs the box modally,
 * calls the test's look function while it is open, and then closes it in a chosen way. Pressing
 * Button1 brings up the box; inside look, Try sends input to a control behind it by mouse, key or
 * the accessibility interface, and the results are checked after the box has gone.
 */
#include "forms/application.h"
#include "forms/dialogs.h"
#include "shell/form1.h"
#include "test_support/qt/controls.h"
#include "test_support/qt/form_session.h"

#include <QAccessible>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace {

using test_support::Control;
using test_support::Press;
using test_support::TPress;
using test_support::UseScheduleFile;

// The order counts: NothingReachesTheWindow_data compares with >= Value to pick the inputs that
// make sense for the spin box alone. A kind that also suits buttons belongs before Value.
enum class TInput { Pointer, Key, Action, Value, Insert, Delete, Replace };
enum class TClose { Ok, Enter, Escape, WindowManager };

// Reads the state that a screen reader is given, which is checked next to QWidget::isEnabled()
// because both have to tell the same story.
bool AccessiblyDisabled(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->state().disabled;
}

// Tries one input path on a control; what reached it is checked by the
// caller.
void Try(QWidget& control, TInput input)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
    auto* spin = qobject_cast<QAbstractSpinBox*>(&control);
    switch (input) {
    case TInput::Pointer:
        // A click in the middle of a spin box would land on its text and change nothing even when
        // enabled, so the style is asked where the up arrow lies. initFrom fills in just the
        // general widget state; the parts and steps are set by hand.
        if (spin != nullptr) {
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.subControls = QStyle::SC_SpinBoxUp;
            option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
            const QRect up = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
            QTest::mouseClick(spin, Qt::LeftButton, {}, up.center());
        } else {
            QTest::mouseClick(&control, Qt::LeftButton);
        }
        break;
    case TInput::Key:
        // Up steps a spin box and Space presses a button, so either key would have an effect if it
        // got through.
        QTest::keyClick(&control, spin != nullptr ? Qt::Key_Up : Qt::Key_Space);
        break;
    case TInput::Action:
        // Every action it offers: a button's press, and a spin box's
        // increase and decrease where Qt offers them.
        for (const QString& action : accessible->actionInterface()->actionNames()) {
            accessible->actionInterface()->doAction(action);
        }
        break;
    case TInput::Value:
        // Aims at a value that is sure to differ from the present one, for instance 41 when the
        // counter shows 4, so that a change cannot go unnoticed.
        accessible->valueInterface()->setCurrentValue(accessible->valueInterface()->currentValue().toInt() + 37);
        break;
    case TInput::Insert:
        // Put in at the front, so a counter showing 4 would read 94 if the edit got through.
        accessible->editableTextInterface()->insertText(0, QStringLiteral("9"));
        break;
    case TInput::Delete:
        accessible->editableTextInterface()->deleteText(0, accessible->textInterface()->characterCount());
        break;
    case TInput::Replace:
        accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(),
                                                         QStringLiteral("37"));
        break;
    }
}

// Enter and Escape go to the box itself, while Ok clicks its button. For WindowManager, close()
// sends the box a close event, as a click on the title bar's cross would.
void Close(QMessageBox& box, TClose how)
{
    switch (how) {
    case TClose::Ok:
        QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
        break;
    case TClose::Enter:
        QTest::keyClick(&box, Qt::Key_Return);
        break;
    case TClose::Escape:
        QTest::keyClick(&box, Qt::Key_Escape);
        break;
    case TClose::WindowManager:
        box.close();
        break;
    }
}

// Runs the boxes modally, as the program does, and calls look once each box
// is open; the box is closed afterwards the given way.
class TOpenBoxes {
public:
    // Installs the presenter for the lifetime of this object. The work is queued before exec()
    // because exec() does not return until the box has closed; the zero timer then fires inside
    // the box's own event loop. Both timers have the box as their context, so they lapse with it.
    TOpenBoxes(std::function<void(QMessageBox&)> look, TClose close)
        : previous_(forms::SetDialogPresenter([this, look = std::move(look), close](QMessageBox& box) {
              ++Shown;
              QTimer::singleShot(0, &box, [&box, &look, close] {
                  look(box);
                  Close(box, close);
              });
              // Only so that a failing test cannot hang.
              QTimer::singleShot(5000, &box, [&box] { box.done(-1); });
              box.exec();
          }))
    {}
    // Puts the earlier presenter back, as the one installed here points to this object and must
    // not outlive it.
    ~TOpenBoxes() { forms::SetDialogPresenter(previous_); }
    // Not copyable: the presenter counts in the object it was made with, and a second destructor
    // would restore the presenter twice.
    TOpenBoxes(const TOpenBoxes&) = delete;
    TOpenBoxes& operator=(const TOpenBoxes&) = delete;

    // Declared ahead of previous_, so it is already 0 when the presenter that counts in it gets
    // installed.
    int Shown = 0;

private:
    forms::TDialogPresenter previous_;
};

}  // namespace

Q_DECLARE_METATYPE(TInput)
Q_DECLARE_METATYPE(TClose)

class TForm1ModalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void NothingReachesTheWindow_data();
    void NothingReachesTheWindow();
    void EnabledAgainWhenTheBoxCloses_data();
    void EnabledAgainWhenTheBoxCloses();

    void cleanupTestCase();

private:
    std::optional<test_support::TFormSession<TForm1>> session_;
};

void TForm1ModalTest::initTestCase()
{
    session_.emplace(Form1, "musor-modal");
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void TForm1ModalTest::NothingReachesTheWindow_data()
{
    QTest::addColumn<QString>("fixture");  // empty: no musor.txt, an error box
    QTest::addColumn<QString>("control");
    QTest::addColumn<TInput>("input");

    // Two boxes, two buttons with three inputs each and one spin box with seven make 2 x (3 + 3 +
    // 7) = 26 rows.
    const struct {
        const char* Box;
        const char* Fixture;
    } boxes[] = {{"outcome box", "four_entries.txt"}, {"error box", ""}};
    const struct {
        const char* Name;
        TInput Input;
    } inputs[] = {{"pointer", TInput::Pointer},           {"key", TInput::Key},
                  {"accessible actions", TInput::Action}, {"accessible value", TInput::Value},
                  {"accessible insert", TInput::Insert},  {"accessible delete", TInput::Delete},
                  {"accessible replace", TInput::Replace}};
    for (const auto& box : boxes) {
        for (const char* control : {"Button1", "Button2", "SpinEdit1"}) {
            for (const auto& input : inputs) {
                if (input.Input >= TInput::Value && QLatin1StringView(control) != u"SpinEdit1") {
                    continue;  // buttons have no value and no text to edit
                }
                QTest::addRow("%s on %s during the %s", input.Name, control, box.Box)
                    << box.Fixture << control << input.Input;
            }
        }
    }
}

void TForm1ModalTest::NothingReachesTheWindow()
{
    QFETCH(QString, fixture);
    QFETCH(QString, control);
    QFETCH(TInput, input);

    UseScheduleFile(fixture);
    QWidget* target = Control(*Form1, control);
    const int linesBefore = Form1->ListBox1->Items.Count();

    // These start out false, and clicked at -1, so the checks at the end fail if look was not run.
    bool windowDisabled = false;
    bool controlsDisabled = false;
    bool boxEnabled = false;
    QString counterBefore;
    QString counterAfter;
    int clicked = -1;
    TOpenBoxes boxes(
        [&](QMessageBox& box) {
            // Look runs with the box open. It records what it sees in the locals outside, and the
            // comparisons wait until the box has closed.
            windowDisabled = !Form1->isEnabled() && AccessiblyDisabled(Form1);
            controlsDisabled = true;
            for (QWidget* each : Form1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!each->isWindow()) {  // the box is the window's too
                    controlsDisabled = controlsDisabled && !each->isEnabled() && AccessiblyDisabled(each);
                }
            }
            boxEnabled = box.isEnabled() && box.button(QMessageBox::Ok)->isEnabled();
            auto* button = qobject_cast<QAbstractButton*>(target);
            // The spy is attached once the box is open, so the press of Button1 that opened it is
            // not counted, even when Button1 is the target.
            std::unique_ptr<QSignalSpy> spy;
            if (button != nullptr) {
                spy = std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked);
            }
            // Read at this point because the load has already written the counter by the time its
            // box is up; a value from before the press could differ for that reason alone.
            counterBefore = Form1->SpinEdit1->text();
            Try(*target, input);
            // Gives input that was merely queued a chance to take effect before the counter is
            // read again.
            QCoreApplication::processEvents();
            counterAfter = Form1->SpinEdit1->text();
            // A screen reader's press is an animated click: the button is
            // down at once, the click comes later.
            clicked = spy != nullptr ? int(spy->count()) + int(button->isDown()) : 0;
        },
        TClose::Ok);
    Press(*Form1->Button1, TPress::Space);

    // Nothing ran, nothing changed, and the window told so all along.
    QCOMPARE(boxes.Shown, 1);
    // The sum of clicks received and a button still held down; for the spin box, which has no spy,
    // it is simply 0.
    QCOMPARE(clicked, 0);
    QCOMPARE(counterAfter, counterBefore);
    QCOMPARE(Form1->ListBox1->Items.Count(), linesBefore);
    QVERIFY(windowDisabled);
    QVERIFY(controlsDisabled);
    QVERIFY(boxEnabled);
    // Being shut off must end with the box, for the window and for the control that was tried.
    QVERIFY(Form1->isEnabled() && !AccessiblyDisabled(Form1));
    QVERIFY(target->isEnabled() && !AccessiblyDisabled(target));
}

void TForm1ModalTest::EnabledAgainWhenTheBoxCloses_data()
{
    QTest::addColumn<QString>("fixture");  // empty: no musor.txt, an error box
    QTest::addColumn<TClose>("close");

    QTest::newRow("outcome box closed by OK") << "four_entries.txt" << TClose::Ok;
    QTest::newRow("outcome box closed by Enter") << "four_entries.txt" << TClose::Enter;
    QTest::newRow("error box closed by Escape") << "" << TClose::Escape;
    QTest::newRow("outcome box closed by the window manager") << "four_entries.txt" << TClose::WindowManager;
    QTest::newRow("error box closed by the window manager") << "" << TClose::WindowManager;
}

void TForm1ModalTest::EnabledAgainWhenTheBoxCloses()
{
    QFETCH(QString, fixture);
    QFETCH(TClose, close);

    UseScheduleFile(fixture);
    // The focus is put on a control other than the one pressed, so the checks at the end can tell
    // focus that was kept from focus that the press brought along.
    Form1->SpinEdit1->setFocus();
    bool disabledWhileOpen = false;
    bool enabledOnceClosed = false;
    TOpenBoxes boxes(
        [&](QMessageBox& box) {
            disabledWhileOpen = !Form1->isEnabled();
            // The moment the box has closed, before its caller goes on.
            QObject::connect(&box, &QDialog::finished, Form1, [&] { enabledOnceClosed = Form1->isEnabled(); });
        },
        close);
    // An accessible press is an animated click, so the box may open only after Press has returned,
    // which is why the count is waited for. The box runs to its end within the event handling that
    // opened it, so once the wait sees 1 it has closed as well.
    Press(*Form1->Button1, TPress::Action);

    // qWaitFor rather than QTRY_COMPARE, whose expansion in Qt 6.8 narrows
    // a chrono count to int under our warnings.
    QVERIFY(QTest::qWaitFor([&] { return boxes.Shown == 1; }));
    QCOMPARE(boxes.Shown, 1);
    QVERIFY(disabledWhileOpen);
    QVERIFY(enabledOnceClosed);
    for (QWidget* each : Form1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QVERIFY2(each->isEnabled() && !AccessiblyDisabled(each), qPrintable(each->objectName()));
    }
    // The control that had the focus has it again once the window is
    // active.
    QCOMPARE(Form1->focusWidget(), Form1->SpinEdit1);
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QCOMPARE(QApplication::focusWidget(), Form1->SpinEdit1);
}

void TForm1ModalTest::cleanupTestCase()
{
    // Ends the session here, while the application object made by QTEST_MAIN still exists.
    session_.reset();
}

QTEST_MAIN(TForm1ModalTest)
#include "form1_modal_test.moc"
