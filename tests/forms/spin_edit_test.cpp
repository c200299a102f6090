/*
 * Checks the counter TSpinEdit: how it reads, shows, steps and filters its text, and what it tells
 * accessibility. A value set by program is readable at once but reaches the inner line edit only
 * when posted events run, so the order of setting, reading and running events is what many of the
 * tests are about. The helpers share that rule: Shown runs the events before it reads the text,
 * Act plays a step written as words, and Edit goes through the accessible interface. Two
 * recorders, for beeps and for text changes, are made before the action and compared after it. The
 * test tables give the input and the expected result, and one body runs for each row.
 */
#include "forms/beep.h"
#include "forms/controls.h"
#include "forms/dialogs.h"
#include "forms/form.h"
#include "test_support/qt/accessibility_events.h"

#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>

using forms::TSpinEdit;

namespace {

// The ends of the 32-bit range serve both as row values and as the range a counter without bounds
// reports to accessibility.
constexpr std::int32_t Lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Highest = std::numeric_limits<std::int32_t>::max();

// Counts the refusal beeps for as long as it lives.
class TBeepCounter {
public:
    // Installing the hook hands back the one before it, which is kept for the destructor. The hook
    // captures this, so the counter must stay where it was made; that is why copying is deleted.
    // Count is declared ahead of previous_ and so is already 0 when the hook goes in.
    TBeepCounter() : previous_(forms::SetBeepHook([this] { ++Count; })) {}
    // Puts the earlier hook back, so that no later beep reaches a counter that is gone. Counters
    // that overlap must therefore end in the reverse order of their making, as locals in a scope
    // do.
    ~TBeepCounter() { forms::SetBeepHook(previous_); }
    TBeepCounter(const TBeepCounter&) = delete;
    TBeepCounter& operator=(const TBeepCounter&) = delete;

    int Count = 0;

private:
    forms::TBeepHook previous_;
};

// The text a spin edit shows, through the line edit the user types in,
// once events have run: a value set is shown then, as on the screen.
QString Shown(const TSpinEdit& spin)
{
    // Without this a value just set would still be missing from the line edit, and the old text
    // would be returned. A test that wants the text before events run has to read the line edit
    // itself.
    QCoreApplication::sendPostedEvents();
    return spin.findChild<QLineEdit*>()->text();
}

// Clicks the spin edit's up or down arrow where the style draws it.
void ClickArrow(TSpinEdit& spin, QStyle::SubControl arrow)
{
    // The option is filled by hand because the style places the arrows by it: the frame, both
    // arrows and both step directions are switched on, so that the rectangle returned is that of a
    // counter which can step either way.
    QStyleOptionSpinBox option;
    option.initFrom(&spin);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = true;
    const QRect where = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, arrow, &spin);
    // An empty rectangle would have no centre worth clicking. QVERIFY returns from this helper
    // only: the test is marked failed, but the caller runs on to its next line.
    QVERIFY(!where.isEmpty());
    QTest::mouseClick(&spin, Qt::LeftButton, Qt::NoModifier, where.center());
}

// One step on a spin edit, as "set N", "sets N" (1 to N, one after the
// other, as a load counts), "type DIGITS", "edit TEXT" (put into the line
// edit by program), "up" (one step), "key Up" or "key Down", "arrow up" or
// "arrow down" (a click on it), or "events" (let the posted events run).
void Act(TSpinEdit& spin, const QString& step)
{
    // The verb is the text up to the first blank and the rest is everything after it, so "edit 12"
    // gives "edit" and "12", while "up" gives an empty rest.
    const QString verb = step.section(u' ', 0, 0);
    const QString rest = step.section(u' ', 1);
    if (verb == u"set") {
        spin.SetValue(rest.toInt());
    } else if (verb == u"sets") {
        // Each set is made from the value read back, not from the loop's own number, so a read
        // that lagged behind the last set would stop the count short. The steps are 1 to N only
        // when the counter starts at 0: "sets 1000" then ends at 1000.
        for (int value = 1; value <= rest.toInt(); ++value) {
            spin.SetValue(spin.Value() + 1);
        }
    } else if (verb == u"key") {
        QTest::keyClick(&spin, rest == u"Up" ? Qt::Key_Up : Qt::Key_Down);
    } else if (verb == u"arrow") {
        ClickArrow(spin, rest == u"up" ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown);
    } else if (verb == u"type") {
        QTest::keyClicks(&spin, rest);
    } else if (verb == u"edit") {
        // Goes straight to the line edit and so past the filter on typed keys, which is how a row
        // can put in "x".
        spin.findChild<QLineEdit*>()->setText(rest);
    } else if (verb == u"up") {
        spin.stepBy(1);
    } else if (verb == u"events") {
        QCoreApplication::sendPostedEvents();
    } else {
        // A misspelt step fails the test instead of passing as a step that did nothing. Like any
        // check in a helper, it leaves only this function.
        QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
    }
}

// Gives the counter a starting text by way of the line edit, past the key filter and past
// SetValue, so that texts such as "abc" or "2147483648" can be tried. The cursor ends after the
// last character, where a typed key appends and where the accessible cursor position is expected.
void Show(TSpinEdit& spin, const QString& text)
{
    QLineEdit* edit = spin.findChild<QLineEdit*>();
    edit->setText(text);
    edit->setCursorPosition(static_cast<int>(text.size()));
}

// The texts the counter's edit took, in order, with the event loop depth
// at each: every change of the edit's text is what accessibility is told
// (and what is laid out again), so each one here is one announcement.
class TCounterChanges {
public:
    // Recording starts here, so the text the counter was built with is not in the list. The lambda
    // writes into this object, and the connection hangs on context_, which cuts it when the
    // recorder is destroyed, even if the counter lives on.
    explicit TCounterChanges(const TSpinEdit& spin)
    {
        QObject::connect(spin.findChild<QLineEdit*>(), &QLineEdit::textChanged, &context_, [this](const QString& text) {
            Texts << text;
            LoopLevels << QThread::currentThread()->loopLevel();
        });
    }

    QStringList Texts;
    QList<int> LoopLevels;

private:
    // Declared last, so it is destroyed first: the connection is gone before the lists it fills.
    // Being a QObject, it also keeps the recorder from being copied.
    QObject context_;
};

// Where a counter may stand when an edit reaches it: only the first
// takes one.
enum class TState { Enabled, Disabled, ReadOnly, BehindABox, Blocked };

// Runs act while the spin edit, on a shown form, is in the state: itself
// disabled or read-only, behind the layer's own box (which disables the
// form), or blocked by another modal window with the form left enabled.
void InState(TState state, TSpinEdit& spin, const std::function<void()>& act)
{
    // A disabled or read-only counter is left so afterwards, while the two boxes are closed again
    // before the return. What a test wants to know about the state itself has to be read inside
    // act.
    switch (state) {
    case TState::Enabled:
        act();
        break;
    case TState::Disabled:
        spin.setEnabled(false);
        act();
        break;
    case TState::ReadOnly:
        spin.setReadOnly(true);
        act();
        break;
    case TState::BehindABox: {
        // The presenter stands in for the way a box is normally run: it shows the box, acts while
        // it is open, then closes it. It holds act by reference, which is good only until this
        // function returns, so the previous presenter is put back first.
        const forms::TDialogPresenter previous = forms::SetDialogPresenter([&act](QMessageBox& box) {
            box.show();
            act();
            box.done(0);
        });
        forms::ShowMessage(QStringLiteral("Végig beolvastam!"));
        forms::SetDialogPresenter(previous);
        break;
    }
    case TState::Blocked: {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("musor"), QStringLiteral("Hiba történt!"), QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        // Shown with show() and not exec(), which would wait in a loop of its own; this way act
        // runs at once with the modal box open.
        box.show();
        act();
        box.done(0);
        break;
    }
    }
}

// One edit through the counter's accessible interface, as a screen reader
// makes it ("insert", "delete", "replace", "value"), or the Up key, whose
// rule the others follow ("key Up").
void Edit(TSpinEdit& spin, const QString& path, int start, int end, const QVariant& what)
{
    // The interface is asked for anew at each edit. The arguments count only where the path uses
    // them: "insert" takes start and what, "delete" the range, "replace" all three, "value" only
    // what, and "key Up" none.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&spin);
    QVERIFY(accessible != nullptr);
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    QVERIFY(editable != nullptr);
    if (path == u"insert") {
        editable->insertText(start, what.toString());
    } else if (path == u"delete") {
        editable->deleteText(start, end);
    } else if (path == u"replace") {
        editable->replaceText(start, end, what.toString());
    } else if (path == u"value") {
        accessible->valueInterface()->setCurrentValue(what);
    } else if (path == u"key Up") {
        // The key is sent to the counter itself, so it meets the same state as the accessible
        // edits and gives the row they are measured against.
        QTest::keyClick(&spin, Qt::Key_Up);
    } else {
        QFAIL(qPrintable(QStringLiteral("no such edit: ") + path));
    }
}

}  // namespace

// Test columns travel as QVariant, which needs the type known to Qt's meta-object system. The
// macro has to stand outside any namespace, hence after the unnamed one is closed.
Q_DECLARE_METATYPE(TState)

class TSpinEditTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared. Where a slot has a partner ending in _data,
    // that one runs first to fill the table, and the test then runs once per row, so the two names
    // must stay matched.
    void StartsAtZero();
    void ValueRead_data();
    void ValueRead();
    void ValueSet_data();
    void ValueSet();
    void Steps_data();
    void Steps();
    void ArrowButtons_data();
    void ArrowButtons();
    void Typing_data();
    void Typing();
    void PastedTextIsKept();
    void Accessible_data();
    void Accessible();
    void AccessibleEditsFollowTheState_data();
    void AccessibleEditsFollowTheState();
    void AccessibleEditsFiltered_data();
    void AccessibleEditsFiltered();
    void ReadBack_data();
    void ReadBack();
    void OneAnnouncementForManySets();
    void ShownBeforeABoxOpens();
    void KeyOnAValueSet_data();
    void KeyOnAValueSet();
    void ValueHeard_data();
    void ValueHeard();
};

// Several tables count from this start: "key Up" is expected to be heard as 1 and a step from a
// new counter to land next to 0.
void TSpinEditTest::StartsAtZero()
{
    TSpinEdit spin;
    QCOMPARE(Shown(spin), QStringLiteral("0"));
    QCOMPARE(spin.Value(), 0);
}

// Where the text is no whole number the result is MinValue. With a MinValue of 0 such a row cannot
// be told from one that read 0, so the two rows with "x" use 5 and -4 instead.
void TSpinEditTest::ValueRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("expected");

    QTest::newRow("plain digits") << "12" << 0 << 0 << 12;
    QTest::newRow("minus sign") << "-3" << 0 << 0 << -3;
    QTest::newRow("plus sign") << "+7" << 0 << 0 << 7;
    QTest::newRow("leading zeros") << "007" << 0 << 0 << 7;
    QTest::newRow("minus zero") << "-0" << 0 << 0 << 0;
    QTest::newRow("highest int32") << "2147483647" << 0 << 0 << Highest;
    QTest::newRow("lowest int32") << "-2147483648" << 0 << 0 << Lowest;
    QTest::newRow("empty reads as MinValue") << "" << 0 << 0 << 0;
    QTest::newRow("sign alone is no number") << "+" << 0 << 0 << 0;
    QTest::newRow("minus alone is no number") << "-" << 0 << 0 << 0;
    QTest::newRow("letters are no number") << "abc" << 0 << 0 << 0;
    QTest::newRow("digits then letters") << "12a" << 0 << 0 << 0;
    QTest::newRow("a fraction is no whole number") << "1.5" << 0 << 0 << 0;
    QTest::newRow("two signs") << "+-1" << 0 << 0 << 0;
    QTest::newRow("sign after digits") << "1-" << 0 << 0 << 0;
    QTest::newRow("leading blank") << " 12" << 0 << 0 << 0;
    // One above 2147483647 is no number at all: it reads as MinValue, here 0, and neither wraps to
    // the lowest value nor stops at the highest.
    QTest::newRow("one past int32") << "2147483648" << 0 << 0 << 0;
    QTest::newRow("one below int32") << "-2147483649" << 0 << 0 << 0;
    QTest::newRow("far past int32") << "99999999999999999999" << 0 << 0 << 0;
    QTest::newRow("non-ASCII digits") << QStringLiteral("\u0661\u0662") << 0 << 0 << 0;
    // Equal bounds mean no bounds, yet MinValue is still what a text without a number reads as:
    // bounds 5 and 5 with "x" give 5.
    QTest::newRow("no number reads as MinValue unbounded") << "x" << 5 << 5 << 5;
    QTest::newRow("no number reads as MinValue bounded") << "x" << -4 << 9 << -4;
    // Bounds act when a value is set, not when the text is read: "50" within 1 to 10 still reads
    // as 50.
    QTest::newRow("reading does not clamp") << "50" << 1 << 10 << 50;
}

void TSpinEditTest::ValueRead()
{
    QFETCH(QString, text);
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, expected);

    TSpinEdit spin;
    spin.SetMinValue(minValue);
    spin.SetMaxValue(maxValue);
    Show(spin, text);
    QCOMPARE(spin.Value(), expected);
    // The free function must agree with the counter about what a whole number is. It gives no
    // value where the counter falls back to MinValue, so value_or(minValue) has to give the same
    // result.
    QCOMPARE(forms::WholeNumber(text).value_or(minValue), expected);
}

// Bounds hold only when they differ. With 1 and 10, a set of 20 shows "10" and a set of -5 shows
// "1"; with 5 and 5, a set of 100 stays "100".
void TSpinEditTest::ValueSet_data()
{
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("no bounds, large") << 0 << 0 << 5000000 << "5000000";
    QTest::newRow("no bounds, negative") << 0 << 0 << -12 << "-12";
    QTest::newRow("no bounds, lowest") << 0 << 0 << Lowest << "-2147483648";
    QTest::newRow("equal non-zero bounds are none") << 5 << 5 << 100 << "100";
    QTest::newRow("bounded, above") << 1 << 10 << 20 << "10";
    QTest::newRow("bounded, below") << 1 << 10 << -5 << "1";
    QTest::newRow("bounded, inside") << 1 << 10 << 7 << "7";
}

void TSpinEditTest::ValueSet()
{
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, value);
    QFETCH(QString, shown);

    TSpinEdit spin;
    spin.SetMinValue(minValue);
    spin.SetMaxValue(maxValue);
    spin.SetValue(value);
    QCOMPARE(Shown(spin), shown);
    // Reads the same value by its property name, as code that knows only the name would, so the
    // property must exist and follow SetValue, clamping included.
    QCOMPARE(spin.property("Value").toInt(), shown.toInt());
}

void TSpinEditTest::Steps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");

    const int none = Qt::NoModifier;
    QTest::newRow("Up adds one") << "0" << int(Qt::Key_Up) << none << "1";
    QTest::newRow("Down subtracts one") << "0" << int(Qt::Key_Down) << none << "-1";
    QTest::newRow("Down below zero, no bound") << "-7" << int(Qt::Key_Down) << none << "-8";
    // "abc" reads as MinValue, 0 here, and the step is made from that: 0 + 1 gives "1". The text
    // is not kept.
    QTest::newRow("Up from no number starts at MinValue") << "abc" << int(Qt::Key_Up) << none << "1";
    // Qt's own spin boxes step by ten with Ctrl held; here 10 must become 11, not 20.
    QTest::newRow("Ctrl+Up is still one") << "10" << int(Qt::Key_Up) << int(Qt::ControlModifier) << "11";
    // The step wraps around the 32-bit range: 2147483647 and one more is -2147483648, and Down
    // from there leads back. No bounds are set in these rows.
    QTest::newRow("Up wraps at the top") << "2147483647" << int(Qt::Key_Up) << none << "-2147483648";
    QTest::newRow("Down wraps at the bottom") << "-2147483648" << int(Qt::Key_Down) << none << "2147483647";
    QTest::newRow("PageUp does nothing") << "3" << int(Qt::Key_PageUp) << none << "3";
    QTest::newRow("PageDown does nothing") << "3" << int(Qt::Key_PageDown) << none << "3";
}

void TSpinEditTest::Steps()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);

    TBeepCounter beeps;
    TSpinEdit spin;
    Show(spin, text);
    QTest::keyClick(&spin, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(Shown(spin), expected);
    // Wrapping, stepping from a text that is no number and the ignored page keys are all silent;
    // the beep is kept for input that is refused.
    QCOMPARE(beeps.Count, 0);
}

void TSpinEditTest::ArrowButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("expected");

    QTest::newRow("up arrow adds one") << int(QStyle::SC_SpinBoxUp) << "42";
    QTest::newRow("down arrow subtracts one") << int(QStyle::SC_SpinBoxDown) << "40";
}

void TSpinEditTest::ArrowButtons()
{
    QFETCH(int, button);
    QFETCH(QString, expected);

    TSpinEdit spin;
    // The counter needs a real size and has to be on the screen, since the click goes to the place
    // where the style puts the arrow.
    spin.setGeometry(16, 40, 73, 22);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    // The test runs no events between this set and the click, so the step must start from the
    // value set, 41, and not from a text that may still be the old one: up gives "42", down "40".
    spin.SetValue(41);

    ClickArrow(spin, QStyle::SubControl(button));
    QCOMPARE(Shown(spin), expected);
}

// Key and text are given apart because the same key can arrive with different texts, depending on
// the platform. The refusal is about the text: a plain "a" is refused, but with Ctrl held it is a
// command, whether it comes as "\x01" or as "a".
void TSpinEditTest::Typing_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("expected");  // the text after the key, from "12" with the cursor at its end

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("digit typed") << "C" << int(Qt::Key_5) << "5" << none << false << "125";
    QTest::newRow("plus typed") << "C" << int(Qt::Key_Plus) << "+" << none << false << "12+";
    QTest::newRow("minus typed") << "C" << int(Qt::Key_Minus) << "-" << none << false << "12-";
    // Which decimal sign may be typed follows the counter's locale: the point in C, the comma in
    // Hungarian, and the other one is refused. It may be typed although "12." does not read as a
    // whole number.
    QTest::newRow("C locale decimal point typed") << "C" << int(Qt::Key_Period) << "." << none << false << "12.";
    QTest::newRow("C locale comma refused") << "C" << int(Qt::Key_Comma) << "," << none << true << "12";
    QTest::newRow("Hungarian decimal comma typed") << "hu_HU" << int(Qt::Key_Comma) << "," << none << false << "12,";
    QTest::newRow("Hungarian point refused") << "hu_HU" << int(Qt::Key_Period) << "." << none << true << "12";
    QTest::newRow("letter refused") << "C" << int(Qt::Key_A) << "a" << none << true << "12";
    QTest::newRow("blank refused") << "C" << int(Qt::Key_Space) << " " << none << true << "12";
    QTest::newRow("accented letter refused")
        << "C" << int(Qt::Key_Eacute) << QStringLiteral("é") << none << true << "12";
    QTest::newRow("Enter refused") << "C" << int(Qt::Key_Return) << "\r" << none << true << "12";
    QTest::newRow("keypad Enter refused")
        << "C" << int(Qt::Key_Enter) << "\r" << int(Qt::KeypadModifier) << true << "12";
    // The key is M, but its text is a carriage return, the same as Enter's, and so it is refused
    // in the same way. Backspace and Escape also carry control characters, yet they pass.
    QTest::newRow("Ctrl+M is Enter, refused") << "C" << int(Qt::Key_M) << "\r" << ctrl << true << "12";
    QTest::newRow("Backspace edits") << "C" << int(Qt::Key_Backspace) << "\b" << none << false << "1";
    QTest::newRow("Delete at the end changes nothing") << "C" << int(Qt::Key_Delete) << "\x7f" << none << false << "12";
    QTest::newRow("Left arrow moves") << "C" << int(Qt::Key_Left) << "" << none << false << "12";
    QTest::newRow("Home moves") << "C" << int(Qt::Key_Home) << "" << none << false << "12";
    QTest::newRow("Escape is a control key") << "C" << int(Qt::Key_Escape) << "\x1b" << none << false << "12";
    QTest::newRow("Ctrl+A with X11 text") << "C" << int(Qt::Key_A) << "\x01" << ctrl << false << "12";
    QTest::newRow("Ctrl+A with letter text") << "C" << int(Qt::Key_A) << "a" << ctrl << false << "12";
    QTest::newRow("Ctrl+X cuts the selection") << "C" << int(Qt::Key_X) << "\x18" << ctrl << false << "";
}

void TSpinEditTest::Typing()
{
    QFETCH(QString, locale);
    QFETCH(int, key);
    QFETCH(QString, keyText);
    QFETCH(int, modifiers);
    QFETCH(bool, refused);
    QFETCH(QString, expected);

    TBeepCounter beeps;
    TSpinEdit spin;
    spin.setLocale(QLocale(locale));
    Show(spin, QStringLiteral("12"));
    // Only the cut needs a selection: with nothing selected Ctrl+X would leave "12" and the row
    // would show nothing.
    if (key == Qt::Key_X) {
        spin.selectAll();
    }
    QTest::sendKeyEvent(QTest::Click, &spin, Qt::Key(key), keyText, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(Shown(spin), expected);
    // A click is a press and a release, so a count of exactly 1 also shows that the release adds
    // no second beep.
    QCOMPARE(beeps.Count, refused ? 1 : 0);
}

void TSpinEditTest::PastedTextIsKept()
{
    // Only typing is filtered: a pasted text stays as it is, and reads as
    // MinValue when it is no number.
    TBeepCounter beeps;
    TSpinEdit spin;
    QGuiApplication::clipboard()->setText(QStringLiteral("ab"));
    // The paste replaces the selection, so the "0" a new counter shows has to be selected for the
    // result to be just "ab".
    spin.selectAll();
    QTest::sendKeyEvent(QTest::Click, &spin, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
    QCOMPARE(Shown(spin), QStringLiteral("ab"));
    QCOMPARE(spin.Value(), 0);
    QCOMPARE(beeps.Count, 0);
}

void TSpinEditTest::Accessible_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("a number is its value") << "17" << 17;
    QTest::newRow("no number is MinValue") << "x" << 0;
}

// The text and the number are told apart: for "x" the Value text stays "x" while the value
// interface gives 0, the MinValue that Value() would return.
void TSpinEditTest::Accessible()
{
    QFETCH(QString, text);
    QFETCH(int, value);

    TSpinEdit spin;
    spin.setAccessibleName(QStringLiteral("Számláló"));
    Show(spin, text);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&spin);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::SpinBox);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Számláló"));
    QCOMPARE(accessible->text(QAccessible::Value), text);
    // Editable, as it is typed in, so that a screen reader reads its text
    // anew at every change.
    QVERIFY(accessible->state().editable);
    QAccessibleTextInterface* textInterface = accessible->textInterface();
    QVERIFY(textInterface != nullptr);
    QCOMPARE(textInterface->characterCount(), text.size());
    QCOMPARE(textInterface->text(0, textInterface->characterCount()), text);
    QCOMPARE(textInterface->cursorPosition(), text.size());
    QAccessibleValueInterface* valueInterface = accessible->valueInterface();
    QVERIFY(valueInterface != nullptr);
    QCOMPARE(valueInterface->currentValue().toInt(), value);
    // No bounds were set, so the range told is the whole 32-bit range and not 0 to 0, which the
    // unset bounds might suggest.
    QCOMPARE(valueInterface->minimumValue().toInt(), Lowest);
    QCOMPARE(valueInterface->maximumValue().toInt(), Highest);

    // And typed in through it, as the user types.
    accessible->editableTextInterface()->replaceText(0, textInterface->characterCount(), QStringLiteral("42"));
    // Read at once, without running events: an edit made through accessibility lands in the text
    // directly and does not wait as a SetValue does.
    QCOMPARE(spin.Value(), 42);
    QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("42"));
}

void TSpinEditTest::AccessibleEditsFollowTheState_data()
{
    QTest::addColumn<TState>("state");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QVariant>("what");
    QTest::addColumn<QString>("edited");  // from "12", where the edit is taken

    // Five states by five edits make 25 rows. Crossing them in a loop keeps an edit from being
    // tested in one state and forgotten in another.
    const struct {
        const char* Name;
        TState State;
    } states[] = {{"enabled", TState::Enabled},
                  {"disabled", TState::Disabled},
                  {"read-only", TState::ReadOnly},
                  {"behind a box", TState::BehindABox},
                  {"blocked by a modal window", TState::Blocked}};
    // Edited is what "12" becomes if the edit is taken: "3" inserted at 2 gives "123", deleting 0
    // to 1 gives "2", and Up gives "13". The end of a range is not part of it.
    const struct {
        const char* Path;
        int Start;
        int End;
        QVariant What;
        const char* Edited;
    } edits[] = {{"insert", 2, 2, QStringLiteral("3"), "123"},
                 {"delete", 0, 1, {}, "2"},
                 {"replace", 0, 2, QStringLiteral("7"), "7"},
                 {"value", 0, 0, 5, "5"},
                 {"key Up", 0, 0, {}, "13"}};
    for (const auto& state : states) {
        for (const auto& edit : edits) {
            QTest::addRow("%s while %s", edit.Path, state.Name)
                << state.State << edit.Path << edit.Start << edit.End << edit.What
                << (state.State == TState::Enabled ? edit.Edited : "12");
        }
    }
}

void TSpinEditTest::AccessibleEditsFollowTheState()
{
    QFETCH(TState, state);
    QFETCH(QString, path);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QVariant, what);
    QFETCH(QString, edited);

    TBeepCounter beeps;
    // The counter sits on a TForm because the layer's own box works by disabling the form it
    // stands in front of; a counter alone would not show that state.
    forms::TForm window;
    auto* spin = new TSpinEdit(&window);
    spin->setGeometry(16, 40, 73, 22);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Show(*spin, QStringLiteral("12"));

    QString shownThen;
    bool editableThen = false;
    bool readOnlyThen = false;
    // Text and accessible state are copied out while the state lasts. Once a box is closed the
    // counter is editable again, and reading them later would test the wrong moment.
    InState(state, *spin, [&] {
        Edit(*spin, path, start, end, what);
        shownThen = Shown(*spin);
        const QAccessible::State told = QAccessible::queryAccessibleInterface(spin)->state();
        editableThen = told.editable;
        readOnlyThen = told.readOnly;
    });
    QCOMPARE(shownThen, edited);
    // Read after the state has ended, so an edit that was only put off until the box closed would
    // be seen here.
    QCOMPARE(spin->Value(), edited.toInt());
    // Editable just where an edit is taken.
    QCOMPARE(editableThen, state == TState::Enabled);
    // Read-only is told for that state alone. A disabled or blocked counter is not editable
    // either, but it is not called read-only.
    QCOMPARE(readOnlyThen, state == TState::ReadOnly);
    // An edit turned down because of the state is silent, unlike one turned down because of its
    // characters.
    QCOMPARE(beeps.Count, 0);
}

void TSpinEditTest::AccessibleEditsFiltered_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QVariant>("what");
    QTest::addColumn<bool>("refused");    // with a beep where typing it would beep
    QTest::addColumn<QString>("edited");  // from "12"

    // An invalid QVariant, for the deletions, which carry no text.
    const QVariant none;
    const auto Text = [](const char* text) { return QVariant(QString::fromUtf8(text)); };
    // "05" goes in between the two digits: "1", "05", "2" make "1052".
    QTest::newRow("digits inserted") << "C" << "insert" << 1 << 1 << Text("05") << false << "1052";
    QTest::newRow("signs inserted") << "C" << "insert" << 0 << 0 << Text("-+") << false << "-+12";
    QTest::newRow("C locale decimal point inserted") << "C" << "insert" << 2 << 2 << Text(".") << false << "12.";
    QTest::newRow("Hungarian decimal comma inserted") << "hu_HU" << "insert" << 2 << 2 << Text(",") << false << "12,";
    QTest::newRow("all replaced by nothing") << "C" << "replace" << 0 << 2 << Text("") << false << "";
    // Three letters make one beep, not three, since the whole insertion is refused as one.
    QTest::newRow("letters refused") << "C" << "insert" << 0 << 0 << Text("abc") << true << "12";
    QTest::newRow("a letter among digits refuses the whole")
        << "C" << "replace" << 0 << 1 << Text("7x") << true << "12";
    QTest::newRow("C locale comma refused") << "C" << "insert" << 2 << 2 << Text(",") << true << "12";
    QTest::newRow("Hungarian point refused") << "hu_HU" << "insert" << 2 << 2 << Text(".") << true << "12";
    QTest::newRow("blank refused") << "C" << "insert" << 2 << 2 << Text(" ") << true << "12";
    QTest::newRow("non-ASCII digit refused") << "C" << "insert" << 2 << 2 << Text("\u0663") << true << "12";
    QTest::newRow("Enter's carriage return refused") << "C" << "insert" << 2 << 2 << Text("\r") << true << "12";
    // A control key edits the text and never goes into it as a character.
    QTest::newRow("tab character refused") << "C" << "insert" << 2 << 2 << Text("\t") << true << "12";
    QTest::newRow("backspace character refused") << "C" << "insert" << 2 << 2 << Text("\b") << true << "12";
    // Offsets outside the text are no edit of it: no blanks padded in, no
    // counting from the end.
    QTest::newRow("insert past the end changes nothing") << "C" << "insert" << 4 << 4 << Text("3") << false << "12";
    QTest::newRow("delete from before the start changes nothing")
        << "C" << "delete" << -1 << 1 << none << false << "12";
    QTest::newRow("delete past the end changes nothing") << "C" << "delete" << 1 << 3 << none << false << "12";
    QTest::newRow("reversed range changes nothing") << "C" << "replace" << 2 << 0 << Text("5") << false << "12";
    // A number arrives as a double and is taken when it is whole and fits 32 bits, so -40.0
    // becomes "-40". 2.5 is not rounded and 1e10 is not clamped: both leave "12", and without a
    // beep, since nothing was typed.
    QTest::newRow("whole value set") << "C" << "value" << 0 << 0 << QVariant(-40.0) << false << "-40";
    QTest::newRow("lowest value set") << "C" << "value" << 0 << 0 << QVariant(double(Lowest)) << false << "-2147483648";
    QTest::newRow("fraction is no whole value") << "C" << "value" << 0 << 0 << QVariant(2.5) << false << "12";
    QTest::newRow("value past 32 bits refused") << "C" << "value" << 0 << 0 << QVariant(1e10) << false << "12";
    QTest::newRow("text is no value") << "C" << "value" << 0 << 0 << Text("abc") << false << "12";
}

void TSpinEditTest::AccessibleEditsFiltered()
{
    QFETCH(QString, locale);
    QFETCH(QString, path);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QVariant, what);
    QFETCH(bool, refused);
    QFETCH(QString, edited);

    TBeepCounter beeps;
    TSpinEdit spin;
    spin.setLocale(QLocale(locale));
    Show(spin, QStringLiteral("12"));
    // The counter is never shown in this test, so the rows that change the text also prove that an
    // enabled counter takes accessible edits without being on the screen.
    Edit(spin, path, start, end, what);
    QCOMPARE(Shown(spin), edited);
    QCOMPARE(beeps.Count, refused ? 1 : 0);
}

// A value set waits to be shown, and these rows fix which one wins when something else happens in
// the meantime: the later action does, and it starts from the value set, not from the old text
// still in the edit.
void TSpinEditTest::ReadBack_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("value");      // read back at once after the steps
    QTest::addColumn<QString>("shown");  // once events have run

    QTest::newRow("a set reads back before the edit shows it") << QStringList{"set 5"} << 5 << "5";
    QTest::newRow("the last of many sets") << QStringList{"set 1", "set 2", "set 3"} << 3 << "3";
    // The edit still holds "0" when the 7 comes, but the result is "57": the waiting 5 is put in
    // before the key is handled.
    QTest::newRow("typing after a set goes on from the set value") << QStringList{"set 5", "type 7"} << 57 << "57";
    QTest::newRow("an edit after a set wins, also once events run") << QStringList{"set 5", "edit 12"} << 12 << "12";
    // The edit already shows "0", so putting in "0" changes no text and gives no textChanged. It
    // must drop the waiting 5 all the same.
    QTest::newRow("an edit to the text already shown after a set wins") << QStringList{"set 5", "edit 0"} << 0 << "0";
    QTest::newRow("an edit that is no number after a set reads as MinValue")
        << QStringList{"set 5", "edit x"} << 0 << "x";
    QTest::newRow("a set after an edit wins") << QStringList{"edit 12", "set 5"} << 5 << "5";
    QTest::newRow("a step after a set steps from it") << QStringList{"set 5", "up"} << 6 << "6";
    QTest::newRow("a set after events ran") << QStringList{"set 5", "events", "set 9"} << 9 << "9";
    QTest::newRow("typing after the set was shown") << QStringList{"set 5", "events", "type 3"} << 53 << "53";
}

void TSpinEditTest::ReadBack()
{
    QFETCH(QStringList, steps);
    QFETCH(int, value);
    QFETCH(QString, shown);

    TSpinEdit spin;
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    spin.setFocus();
    for (const QString& step : steps) {
        Act(spin, step);
    }
    // This check has to come first, because Shown runs the events. The value is then read again:
    // showing it must not change what it reads as.
    QCOMPARE(spin.Value(), value);
    QCOMPARE(Shown(spin), shown);
    QCOMPARE(spin.Value(), value);
}

void TSpinEditTest::OneAnnouncementForManySets()
{
    TSpinEdit spin;
    // Made after the counter, so the "0" it starts with is not counted.
    const TCounterChanges changes(spin);
    for (int value = 1; value <= 1000; ++value) {
        spin.SetValue(value);
        // Reading the value must not push it into the edit; if it did, the list below would hold a
        // thousand texts instead of one.
        QCOMPARE(spin.Value(), value);
    }
    QCOMPARE(Shown(spin), QStringLiteral("1000"));
    // Only the last value was ever put into the edit, so a screen reader hears "1000" once and the
    // text is laid out once, however many sets a load makes.
    QCOMPARE(changes.Texts, QStringList{QStringLiteral("1000")});
}

void TSpinEditTest::ShownBeforeABoxOpens()
{
    QWidget window;
    auto* spin = new TSpinEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const TCounterChanges changes(*spin);
    // No events are run after this, so the value is still waiting when the box opens.
    spin->SetValue(42);

    // A modal box over the window, closed as soon as its loop runs: the
    // counter takes its value while the box is being shown, before the
    // box's own event loop (and with it any repaint) has run.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("musor"), QStringLiteral("Végig beolvastam!"), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // The depth outside the box. Inside box.exec() it would be one more, and that is how the
    // recorder can tell when the text changed.
    const int outside = QThread::currentThread()->loopLevel();
    // Runs only once the box's own loop is turning, and ends it; without this exec() would wait
    // for a user.
    QTimer::singleShot(0, &box, [&box] { box.done(0); });
    box.exec();
    QCOMPARE(changes.Texts, QStringList{QStringLiteral("42")});
    // The one change came at the outer depth, hence before the box's loop began.
    QCOMPARE(changes.LoopLevels, QList<int>{outside});
}

// Two columns separate the two moments. A key that means nothing to the edit leaves "0" at once
// and "5" after events; a key that works on the text brings the 5 in first, so the text right
// after the key already builds on it.
void TSpinEditTest::KeyOnAValueSet_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("atOnce");  // the text right after the key, from "0" with 5 set since
    QTest::addColumn<QString>("shown");   // once events have run
    QTest::addColumn<bool>("refused");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    // Keys the edit gives no meaning to leave the value for the program's
    // own showing: the Windows tests' driver holds F24 while the keyboard
    // moves, and it must not show a value the program failed to show.
    QTest::newRow("F24 leaves it waiting") << int(Qt::Key_F24) << "" << none << "0" << "5" << false;
    QTest::newRow("Ctrl+F24 leaves it waiting") << int(Qt::Key_F24) << "" << ctrl << "0" << "5" << false;
    QTest::newRow("F2 leaves it waiting") << int(Qt::Key_F2) << "" << none << "0" << "5" << false;
    QTest::newRow("Shift alone leaves it waiting") << int(Qt::Key_Shift) << "" << none << "0" << "5" << false;
    QTest::newRow("Ctrl alone leaves it waiting") << int(Qt::Key_Control) << "" << ctrl << "0" << "5" << false;
    // Keys that work on the text work on the value set.
    QTest::newRow("a digit is typed after it") << int(Qt::Key_7) << "7" << none << "57" << "57" << false;
    // Even a refused key shows the waiting value: the text goes from "0" to "5", the letter stays
    // out and one beep is heard.
    QTest::newRow("a letter refused shows it") << int(Qt::Key_A) << "a" << none << "5" << "5" << true;
    // Backspace takes the 5 away again, and the text must still be empty after events: a value
    // already used by a key is not shown a second time.
    QTest::newRow("Backspace deletes from it") << int(Qt::Key_Backspace) << "\b" << none << "" << "" << false;
    QTest::newRow("Left moves in it") << int(Qt::Key_Left) << "" << none << "5" << "5" << false;
    QTest::newRow("Up steps from it") << int(Qt::Key_Up) << "" << none << "6" << "6" << false;
    QTest::newRow("Ctrl+A selects it") << int(Qt::Key_A) << "\x01" << ctrl << "5" << "5" << false;
    // X11 makes Sun's copy key, F16, a copy: the text shown is copied.
    if (QKeySequence::keyBindings(QKeySequence::Copy).contains(QKeySequence(Qt::Key_F16))) {
        QTest::newRow("F16 copies it where it is the copy key")
            << int(Qt::Key_F16) << "" << none << "5" << "5" << false;
    }
}

void TSpinEditTest::KeyOnAValueSet()
{
    QFETCH(int, key);
    QFETCH(QString, keyText);
    QFETCH(int, modifiers);
    QFETCH(QString, atOnce);
    QFETCH(QString, shown);
    QFETCH(bool, refused);

    TBeepCounter beeps;
    TSpinEdit spin;
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    spin.setFocus();
    // Clears what showing the counter has posted, so that the value set next is the only one
    // waiting.
    QCOMPARE(Shown(spin), QStringLiteral("0"));
    spin.SetValue(5);
    QTest::sendKeyEvent(QTest::Click, &spin, Qt::Key(key), keyText, Qt::KeyboardModifiers(modifiers));
    // Reads the line edit directly, because Shown would run the events and hide the difference
    // between the two columns.
    QCOMPARE(spin.findChild<QLineEdit*>()->text(), atOnce);
    QCOMPARE(Shown(spin), shown);
    QCOMPARE(beeps.Count, refused ? 1 : 0);
}

// The list must match exactly: a missing notice fails a row as much as one too many. Events are
// run after each step, not within it, so "sets 1000" is a single step and is heard once, as 1000.
void TSpinEditTest::ValueHeard_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("heard");  // the value of each value change told, in order

    QTest::newRow("Up is told with the new value") << QStringList{"key Up"} << QList<int>{1};
    QTest::newRow("Down is told with the new value") << QStringList{"key Down"} << QList<int>{-1};
    QTest::newRow("each of several steps is told")
        << QStringList{"key Up", "key Up", "key Down"} << QList<int>{1, 2, 1};
    QTest::newRow("the up arrow's click is told") << QStringList{"arrow up"} << QList<int>{1};
    QTest::newRow("the down arrow's click is told") << QStringList{"arrow down"} << QList<int>{-1};
    // The 7 is typed after the "0" there, which makes "07" and reads as 7.
    QTest::newRow("typing a digit is told") << QStringList{"type 7"} << QList<int>{7};
    // "04" reads as 4; "04-" is no number, so the second notice carries MinValue, 0.
    QTest::newRow("typing what reads as no number is told as MinValue")
        << QStringList{"type 4", "type -"} << QList<int>{4, 0};
    QTest::newRow("a thousand counted sets are told once") << QStringList{"sets 1000"} << QList<int>{1000};
    // The value does not differ from the one shown, so nothing is told and the list stays empty.
    QTest::newRow("a set back to the value shown is not told") << QStringList{"set 0"} << QList<int>{};
    QTest::newRow("a text put in is told") << QStringList{"edit 12"} << QList<int>{12};
}

void TSpinEditTest::ValueHeard()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, heard);

    TSpinEdit spin;
    spin.setGeometry(16, 40, 73, 22);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    spin.setFocus();
    // Selecting and then pressing End leaves no selection and the cursor behind the last
    // character, whatever taking the focus did to either.
    spin.selectAll();
    QTest::keyClick(&spin, Qt::Key_End);  // typing appends
    // Made after the set-up, so the events from showing and focusing the counter are not among
    // those recorded.
    const test_support::TAccessibilityEvents events;
    for (const QString& step : steps) {
        Act(spin, step);
        // The value set is shown once events run, and told at the run after.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    // Each with the value, the value interface and the text a screen reader
    // reads on hearing it, and each after the text that made it was told.
    QList<int> told;
    // Says whether a text event has come since the last value told. It is cleared after each
    // value, so every value needs a text event of its own before it; a screen reader told too
    // early would read the old text.
    bool textSince = false;
    for (const test_support::TAccessibilityEvent& event : events.All) {
        // The recorder holds events from other objects as well; only those sent for the counter
        // itself count.
        if (event.Object != &spin) {
            continue;
        }
        if (event.Type == QAccessible::TextUpdated || event.Type == QAccessible::TextInserted ||
            event.Type == QAccessible::TextRemoved) {
            textSince = true;
        }
        if (event.Type != QAccessible::ValueChanged || !event.Value.isValid()) {
            continue;  // Qt's own notice of an arrow's step carries no value
        }
        told << event.Value.toInt();
        QVERIFY2(textSince, qPrintable(QStringLiteral("%1 was told before its text").arg(told.back())));
        textSince = false;
        // The number in the event, the value interface's answer and the text must agree, because a
        // listener may use any of them.
        QCOMPARE(event.CurrentValue.toInt(), event.Value.toInt());
        QCOMPARE(event.Text.toInt(), event.Value.toInt());
    }
    QCOMPARE(told, heard);
}

// Makes the main function with a QApplication, which widgets need. The test class is declared in a
// source file, so its generated meta-object code has to be included below it.
QTEST_MAIN(TSpinEditTest)
#include "spin_edit_test.moc"
