#include "forms/controls.h"

#include <QAccessible>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>

namespace {

// A button whose drawing options can be looked at.
class TShownButton : public forms::TButton {
public:
    using forms::TButton::TButton;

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
};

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

QTEST_MAIN(TControlsTest)
#include "controls_test.moc"
