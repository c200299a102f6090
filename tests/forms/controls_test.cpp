/*
 * Checks how the form controls behave for the keyboard and for assistive technology: what counts
 * as a default button, which keys press a button, and what a list tells when it is entered. Each
 * test builds a plain window, waits until it is active, since focus and keys depend on that, and
 * then compares the control's state, its clicks or the accessibility events recorded.
 */
#include "forms/controls.h"
#include "test_support/qt/accessibility_events.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>

namespace {

// A button whose drawing options can be looked at.
class TShownButton : public forms::TButton {
public:
    using forms::TButton::TButton;

    // Fills the option through the button's own initStyleOption(), which is protected, hence the
    // derived class. A test can so read what the style would be told without comparing pixels.
    QStyleOptionButton Drawn() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        return option;
    }
};

}  // namespace

class TControlsTest : public QObject {
    Q_OBJECT

private slots:
    void DefaultButton_data();
    void DefaultButton();
    void ButtonKeys_data();
    void ButtonKeys();
    void ListCurrentLineOnEntry_data();
    void ListCurrentLineOnEntry();
};

// Being drawn as the default button and being reported as one are separate. The focus alone gives
// the drawing; setDefault(true) gives both, even without the focus.
void TControlsTest::DefaultButton_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("madeDefault");
    QTest::addColumn<bool>("reported");  // the default state, to assistive technology
    QTest::addColumn<bool>("drawn");     // drawn as the button Enter presses

    QTest::newRow("a focused button is no default button") << true << false << false << true;
    QTest::newRow("a button without the focus is none") << false << false << false << false;
    QTest::newRow("a button made the default one is") << false << true << true << true;
}

void TControlsTest::DefaultButton()
{
    QFETCH(bool, focused);
    QFETCH(bool, madeDefault);
    QFETCH(bool, reported);
    QFETCH(bool, drawn);

    QWidget window;
    // The other button takes the focus in the rows where the tested one must not have it. The
    // window owns both and deletes them.
    auto* other = new forms::TButton(&window);
    auto* button = new TShownButton(&window);
    button->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    (focused ? static_cast<QWidget*>(button) : other)->setFocus(Qt::TabFocusReason);
    button->setDefault(madeDefault);

    QCOMPARE(button->hasFocus(), focused);
    QCOMPARE(bool(QAccessible::queryAccessibleInterface(button)->state().defaultButton), reported);
    QCOMPARE(button->Drawn().features.testFlag(QStyleOptionButton::DefaultButton), drawn);
}

void TControlsTest::ButtonKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");

    QTest::newRow("Space presses it") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    QTest::newRow("Enter presses it") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    // A real keypad key carries this modifier, so a check for no modifiers at all would miss it.
    QTest::newRow("keypad Enter presses it") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("a letter does not") << int(Qt::Key_A) << int(Qt::NoModifier) << 0;
}

void TControlsTest::ButtonKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);

    QWidget window;
    auto* button = new forms::TButton(&window);
    int clicked = 0;
    button->OnClick = [&clicked](forms::TObject*) { ++clicked; };
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked, clicks);
}

// Told is the row announced last. With three lines and row 2 left current, entering tells row 2;
// with none current, it tells row 0.
void TControlsTest::ListCurrentLineOnEntry_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("current");  // before entering; -1: none yet
    QTest::addColumn<int>("told");     // the line told after the list; -1: none

    QTest::newRow("an empty list tells no line") << 0 << -1 << -1;
    QTest::newRow("entered for the first time: its first line") << 3 << -1 << 0;
    QTest::newRow("entered again: the line it was left on") << 3 << 2 << 2;
}

void TControlsTest::ListCurrentLineOnEntry()
{
    QFETCH(int, lines);
    QFETCH(int, current);
    QFETCH(int, told);

    QWidget window;
    auto* before = new forms::TButton(&window);
    auto* list = new forms::TListBox(&window);
    list->move(0, 40);
    for (int line = 0; line < lines; ++line) {
        list->Items.Add(QStringLiteral("%1.adón: 0").arg(line + 1));
    }
    // With -1 the list is left as it was filled, without a current line chosen by the test.
    if (current >= 0) {
        list->setCurrentRow(current);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Qt's Windows style makes a hidden window of its own the first time it
    // draws a current line, which under Wine 10 takes the activation; once
    // the list is drawn, the window is activated as a click would.
    window.repaint();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus();

    // Created only now, so that the events of filling, showing and activating are not among those
    // recorded.
    const test_support::TAccessibilityEvents events;
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);
    // Delivers what was posted rather than sent, before the events are read.
    QCoreApplication::sendPostedEvents();

    // The list's own focus first, then its line, and nothing after.
    const QList<test_support::TAccessibilityEvent> focus = events.Of(list, QAccessible::Focus);
    QVERIFY(!focus.isEmpty());
    // Child -1 stands for the list itself. The loop keeps the last such event, so the line's event
    // must come after every one of them.
    qsizetype own = -1;
    for (qsizetype at = 0; at < focus.size(); ++at) {
        if (focus[at].Child == -1) {
            own = at;
        }
    }
    QVERIFY2(own >= 0, "the list's own focus was not told");
    // For an empty list told is -1, so the last event has to be the list's own.
    QCOMPARE(focus.back().Child, told);
    if (told >= 0) {
        QVERIFY(own < focus.size() - 1);
        // The child index is the row, and the texts count from 1: row 2 must read "3.adón: 0".
        QAccessibleInterface* line = QAccessible::queryAccessibleInterface(list)->child(told);
        QCOMPARE(line->text(QAccessible::Name), QStringLiteral("%1.adón: 0").arg(told + 1));
    }
}

QTEST_MAIN(TControlsTest)
#include "controls_test.moc"
