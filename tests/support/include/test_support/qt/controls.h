#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaType>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace test_support {

// The widget of that name: the form itself, or one of its controls;
// nullptr when there is none.
inline QWidget* Control(QWidget& form, const QString& name)
{
    return form.objectName() == name ? &form : form.findChild<QWidget*>(name);
}

// The ways a button is pressed: by its own click, with the mouse, with
// Space or Enter once it has the focus, or through its accessible action
// with the focus left where it is, as a screen reader does (an animated
// click: the button is down at once, its click comes later).
enum class TPress { Click, Mouse, Space, Enter, Action };

// Presses the button from within Qt's event loop, so that an error leaving
// its handler would have to cross the loop, and a box it opens runs inside
// that loop as in the program. Then lets the window finish what the press
// started (posted events, such as the counter's last value), as the event
// loop does before the next input.
inline void Press(QAbstractButton& button, TPress how)
{
    QEventLoop loop;
    QTimer::singleShot(0, &button, [&button, how] {
        switch (how) {
        case TPress::Click:
            button.click();
            break;
        case TPress::Mouse:
            QTest::mouseClick(&button, Qt::LeftButton);
            break;
        case TPress::Space:
            button.setFocus();
            QTest::keyClick(&button, Qt::Key_Space);
            break;
        case TPress::Enter:
            button.setFocus();
            QTest::keyClick(&button, Qt::Key_Return);
            break;
        case TPress::Action:
            QAccessible::queryAccessibleInterface(&button)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
            break;
        }
    });
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents();
}

}  // namespace test_support

Q_DECLARE_METATYPE(test_support::TPress)
