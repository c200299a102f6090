/*
 * Checks the built Form1 against its design: position and font, each control's place and caption,
 * stacking and tab order, icons, and what assistive tools are told. The form is created once
 * through forms::Application, shown and activated, and the slots then look at that same window,
 * finding controls by object name. Many are data-driven, with one row per control or direction.
 * The last step closes the window through a real run of the event loop and expects the global
 * Form1 to be null afterwards.
 */
#include "forms/application.h"
#include "forms/dialogs.h"
#include "shell/desktop.h"
#include "shell/form1.h"
#include "test_support/qt/application_run.h"
#include "test_support/qt/controls.h"
#include "test_support/qt/window_rects.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>

namespace {

using test_support::Control;

// The field of the window that holds the control of that name.
QWidget* Field(const QString& name)
{
    // Built anew on each call, since the pointers exist only once Form1 has been created. An
    // unknown name yields a null pointer, which fails the comparison in Controls.
    const QHash<QString, QWidget*> fields{
        {"Label1", Form1->Label1}, {"Button1", Form1->Button1}, {"SpinEdit1", Form1->SpinEdit1},
        {"Label2", Form1->Label2}, {"Button2", Form1->Button2}, {"ListBox1", Form1->ListBox1},
    };
    return fields.value(name);
}

}  // namespace

// The slots run in declaration order and share the window. Window expects the focus where it is
// when the form opens, and ListBoxSettings expects an empty list, so both must come before the
// tests that move the focus or append lines.
class TForm1LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void Window();
    void Controls_data();
    void Controls();
    void FieldsInDeclarationOrder();
    void StackingOrder();
    void CaptionsNotClipped_data();
    void CaptionsNotClipped();
    void SpinEditSettings();
    void NoSettingGoesAstray_data();
    void NoSettingGoesAstray();
    void ListBoxSettings();
    void TabOrder_data();
    void TabOrder();
    void Accessible_data();
    void Accessible();
    void CaptionsLabelTheirButtons_data();
    void CaptionsLabelTheirButtons();
    void NoDefaultButton_data();
    void NoDefaultButton();
    void ListLinesAreListItems();
    void WindowsCarryTheIcon_data();
    void WindowsCarryTheIcon();

    void cleanupTestCase();
};

void TForm1LayoutTest::initTestCase()
{
    // As the program entry does it, short of running the loop.
    shell::UseDesktopIdentity();
    // Initialize comes before the form is made, and CreateForm both fills the global Form1 and
    // makes this first form the application's main form, which the next checks confirm.
    forms::Application->Initialize();
    forms::Application->CreateForm(Form1);
    QVERIFY(Form1 != nullptr);
    QCOMPARE(forms::Application->MainForm(), Form1);
    Form1->show();
    // Waiting for exposure would not be enough: QApplication::focusWidget() stays null until one
    // of the program's windows is active, and the focus tests dereference it.
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void TForm1LayoutTest::Window()
{
    QCOMPARE(Form1->objectName(), QStringLiteral("Form1"));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(Form1->windowState(), Qt::WindowNoState);
    // Button1 has tab order 0.
    QCOMPARE(QApplication::focusWidget(), Form1->Button1);
    // Designed place and outer size, frame included.
    const test_support::TWindowRects shown = test_support::WindowRects(*Form1);
    QCOMPARE(shown.Outer, QRect(185, 105, 840, 118));
    // The inner rectangle may equal the outer one where the platform draws no frame, so it is only
    // required to lie within it. The form's geometry, which Qt gives without the frame, must match
    // the inner one.
    QVERIFY(shown.Outer.contains(shown.Inside));
    QCOMPARE(Form1->geometry(), shown.Inside);
    QCOMPARE(Form1->font().pixelSize(), 11);
    // The system's own where it has it at the designed size, else the
    // stand-ins it has, the first of them drawn (Qt keeps those in lower
    // case).
    const QStringList families = QFontDatabase::families();
    QString family = QStringLiteral("MS Sans Serif");
    QFont own(family);
    own.setPixelSize(11);
    if (families.contains(family) && QFontInfo(own).pixelSize() == 11) {
        QCOMPARE(Form1->font().family(), family);
    } else {
        QStringList present = QFont::substitutes(family);
        present.removeIf([](const QString& standIn) { return !QFontDatabase::hasFamily(standIn); });
        QVERIFY(!present.isEmpty());
        QCOMPARE(Form1->font().families(), present);
        family = present.first();
    }
    QCOMPARE(QFontInfo(Form1->Label1->font()).family().toLower(), family.toLower());
}

void TForm1LayoutTest::Controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");  // labels: their top-left only, they size themselves
    QTest::addColumn<QString>("caption");

    // The rows give the designed coordinates inside the form. The width and height for the two
    // labels are not compared, and the empty caption of ListBox1 is not used.
    QTest::newRow("Label1") << "Label1" << "forms::TLabel" << QRect(8, 16, 41, 13) << "1.feladat";
    QTest::newRow("Label2") << "Label2" << "forms::TLabel" << QRect(192, 16, 41, 13) << "2.feladat";
    QTest::newRow("Button1") << "Button1" << "forms::TButton" << QRect(56, 8, 113, 25)
                             << QStringLiteral("Adatok beolvasása");
    QTest::newRow("SpinEdit1") << "SpinEdit1" << "forms::TSpinEdit" << QRect(16, 40, 73, 22) << "0";
    QTest::newRow("Button2") << "Button2" << "forms::TButton" << QRect(184, 40, 75, 25) << QStringLiteral("Kilistázás");
    QTest::newRow("ListBox1") << "ListBox1" << "forms::TListBox" << QRect(264, 8, 105, 65) << "";
}

void TForm1LayoutTest::Controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    QWidget* control = Control(*Form1, name);
    QVERIFY(control != nullptr);
    // The named child and the form's member must be one and the same object; a member left null or
    // tied to another control fails here.
    QCOMPARE(Field(name), control);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(control->font().pixelSize(), 11);
    // The casts go to Qt's base classes, as each kind keeps its caption elsewhere: a label and a
    // button in text(), a spin box in the text of its editor. The list box matches none of them
    // and has just its geometry compared.
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(label->pos(), geometry.topLeft());
        QCOMPARE(label->text(), caption);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QCOMPARE(button->geometry(), geometry);
        QCOMPARE(button->text(), caption);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        QCOMPARE(spin->geometry(), geometry);
        QCOMPARE(spin->text(), caption);
    } else {
        QCOMPARE(control->geometry(), geometry);
    }
}

void TForm1LayoutTest::FieldsInDeclarationOrder()
{
    // Members of a class lie at rising addresses in the order they are declared, so sorted
    // addresses prove that order. They are turned into integers because pointers to members of
    // different types cannot be put in one array and compared.
    const std::uintptr_t fields[] = {
        reinterpret_cast<std::uintptr_t>(&Form1->Label1),    reinterpret_cast<std::uintptr_t>(&Form1->Button1),
        reinterpret_cast<std::uintptr_t>(&Form1->SpinEdit1), reinterpret_cast<std::uintptr_t>(&Form1->Label2),
        reinterpret_cast<std::uintptr_t>(&Form1->Button2),   reinterpret_cast<std::uintptr_t>(&Form1->ListBox1),
    };
    QVERIFY(std::is_sorted(std::begin(fields), std::end(fields)));
}

void TForm1LayoutTest::StackingOrder()
{
    // The designed creation order: later controls lie above earlier ones.
    QStringList bottomUp;
    // Qt keeps direct children in stacking order, the bottom one first, so the list can be
    // compared as it comes. An extra direct child widget would fail this too.
    for (const QWidget* child : Form1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        bottomUp << child->objectName();
    }
    QCOMPARE(bottomUp, (QStringList{"Label1", "Label2", "Button1", "SpinEdit1", "Button2", "ListBox1"}));
}

void TForm1LayoutTest::CaptionsNotClipped_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("Label1 shows 1.feladat whole") << "Label1";
    QTest::newRow("Label2 shows 2.feladat whole") << "Label2";
    QTest::newRow("Button1 shows its caption whole") << "Button1";
    QTest::newRow("Button2 shows its caption whole") << "Button2";
}

void TForm1LayoutTest::CaptionsNotClipped()
{
    QFETCH(QString, name);

    QWidget* control = Control(*Form1, name);
    const QFontMetrics metrics(control->font());
    QRect room;
    QString caption;
    // A push button's caption has less room than the button itself, since the style takes its
    // borders and margins off first. The style is therefore asked for the contents rectangle,
    // using an option filled from the live button.
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        caption = button->text();
    } else {
        // The rows name just push buttons and labels, so whatever is not a button here must be a
        // QLabel; any other control would give a null pointer.
        room = control->contentsRect();
        caption = qobject_cast<QLabel*>(control)->text();
    }
    // Two widths are checked because they can differ: the advance is where the next character
    // would start, while the bounding rectangle covers the ink, which may reach beyond it.
    const QRect needed = metrics.boundingRect(caption);
    QVERIFY2(room.width() >= metrics.horizontalAdvance(caption) && room.width() >= needed.width(),
             qPrintable(QStringLiteral("%1 wide for %2").arg(room.width()).arg(metrics.horizontalAdvance(caption))));
    QVERIFY2(room.height() >= metrics.height(),
             qPrintable(QStringLiteral("%1 high for %2").arg(room.height()).arg(metrics.height())));
    // A caption that fits its control could still be cut off by the edge of the window.
    QVERIFY(Form1->rect().contains(control->geometry()));
}

void TForm1LayoutTest::SpinEditSettings()
{
    // Both limits are 0, yet form1_handlers_test.cpp expects the counter to show 4 after a load,
    // so a range of 0 to 0 does not pin the number to 0.
    QCOMPARE(Form1->SpinEdit1->MinValue(), 0);
    QCOMPARE(Form1->SpinEdit1->MaxValue(), 0);
    QCOMPARE(Form1->SpinEdit1->Value(), 0);
    QCOMPARE(Form1->SpinEdit1->text(), QStringLiteral("0"));
}

void TForm1LayoutTest::NoSettingGoesAstray_data()
{
    QTest::addColumn<QString>("name");

    // Form1 is in the list too, so Control has to find the form itself by name as well as its
    // children.
    for (const char* name : {"Form1", "Label1", "Button1", "SpinEdit1", "Label2", "Button2", "ListBox1"}) {
        QTest::newRow(name) << name;
    }
}

void TForm1LayoutTest::NoSettingGoesAstray()
{
    QFETCH(QString, name);

    // uic sets a layout's own properties by name, and Qt makes a name its
    // class does not declare into a new dynamic property of its own.
    // Qt's own bookkeeping starts with _q_.
    const QWidget* widget = Control(*Form1, name);
    QByteArrayList strays;
    for (const QByteArray& property : widget->dynamicPropertyNames()) {
        if (!property.startsWith("_q_")) {
            strays << property;
        }
    }
    // Joined into one string so that a failure prints the names of the stray properties, not just
    // how many there are.
    QCOMPARE(strays.join(", "), QByteArray());
}

void TForm1LayoutTest::ListBoxSettings()
{
    QCOMPARE(Form1->ListBox1->ItemHeight(), 13);
    QVERIFY(!Form1->ListBox1->isSortingEnabled());
    QCOMPARE(Form1->ListBox1->Items.Count(), 0);
}

void TForm1LayoutTest::TabOrder_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("order");

    // Four controls but five names: the last key press has to come back to Button1, which shows
    // that the ring is closed.
    QTest::newRow("Tab goes forward, round")
        << int(Qt::Key_Tab) << QStringList{"Button1", "SpinEdit1", "Button2", "ListBox1", "Button1"};
    QTest::newRow("Shift+Tab goes back, round")
        << int(Qt::Key_Backtab) << QStringList{"Button1", "ListBox1", "Button2", "SpinEdit1", "Button1"};
}

void TForm1LayoutTest::TabOrder()
{
    QFETCH(int, key);
    QFETCH(QStringList, order);

    Form1->Button1->setFocus();
    // The starting control counts as the first visit, so five names take four key presses.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (qsizetype step = 1; step < order.size(); ++step) {
        // Each key goes to whichever control has the focus by then, as it would from a keyboard.
        // Shift is sent along with Backtab because that is how Shift+Tab arrives.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
}

void TForm1LayoutTest::Accessible_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("window is a frame, by caption") << "Form1" << int(QAccessible::Window) << "Form1";
    QTest::newRow("Button1 by caption") << "Button1" << int(QAccessible::Button) << QStringLiteral("Adatok beolvasása");
    QTest::newRow("Button2 by caption") << "Button2" << int(QAccessible::Button) << QStringLiteral("Kilistázás");
    // The spin box and the list have no caption of their own to be named by, so their names have
    // to be set on the form expressly; a missing one would leave a screen reader with nothing to
    // say.
    QTest::newRow("counter is a spin box") << "SpinEdit1" << int(QAccessible::SpinBox) << QStringLiteral("Számláló");
    QTest::newRow("results are a list") << "ListBox1" << int(QAccessible::List) << QStringLiteral("Eredmények");
    QTest::newRow("Label1 is static text") << "Label1" << int(QAccessible::StaticText) << "1.feladat";
}

void TForm1LayoutTest::Accessible()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, accessibleName);

    QWidget* widget = Control(*Form1, name);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::Role(role));
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
}

void TForm1LayoutTest::CaptionsLabelTheirButtons_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("button");

    QTest::newRow("1.feladat labels Adatok beolvasása") << "Label1" << "Button1";
    QTest::newRow("2.feladat labels Kilistázás") << "Label2" << "Button2";
}

void TForm1LayoutTest::CaptionsLabelTheirButtons()
{
    QFETCH(QString, label);
    QFETCH(QString, button);

    // Both ways: the label is the label for the button, and the button is
    // labelled by it, and by nothing else.
    QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(Control(*Form1, label));
    QAccessibleInterface* task = QAccessible::queryAccessibleInterface(Control(*Form1, button));
    // The flag describes the object that is returned: the label is asked for what it labels, the
    // button for what labels it. Each pair holds that related object first.
    const auto labelled = caption->relations(QAccessible::Labelled);
    const auto labels = task->relations(QAccessible::Label);
    QCOMPARE(labelled.size(), 1);
    QCOMPARE(labelled.front().first->object(), Control(*Form1, button));
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.front().first->object(), Control(*Form1, label));
}

void TForm1LayoutTest::NoDefaultButton_data()
{
    QTest::addColumn<QString>("focused");

    for (const char* name : {"Button1", "SpinEdit1", "Button2", "ListBox1"}) {
        QTest::newRow(name) << name;
    }
}

void TForm1LayoutTest::NoDefaultButton()
{
    QFETCH(QString, focused);

    // Whichever control has the focus, the window has no default button.
    Control(*Form1, focused)->setFocus(Qt::TabFocusReason);
    // In a dialog Qt lets an auto-default push button become the default one simply by taking the
    // focus, so both buttons are looked at for each place the focus can be.
    for (const char* name : {"Button1", "Button2"}) {
        QVERIFY2(!QAccessible::queryAccessibleInterface(Control(*Form1, name))->state().defaultButton, name);
    }
    // Hands the focus back to the control that has it when the form opens.
    Form1->Button1->setFocus();
}

void TForm1LayoutTest::ListLinesAreListItems()
{
    Form1->AppendLine("1.adón: 0");
    Form1->AppendLine("2.adón: 0");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Form1->ListBox1);
    // Exactly the two lines just added, which holds as long as no earlier test appends to the
    // list. Children are numbered from 0, so child 1 is the second line.
    QCOMPARE(list->childCount(), 2);
    QAccessibleInterface* line = list->child(1);
    QCOMPARE(line->role(), QAccessible::ListItem);
    QCOMPARE(line->text(QAccessible::Name), QStringLiteral("2.adón: 0"));
}

void TForm1LayoutTest::WindowsCarryTheIcon_data()
{
    QTest::addColumn<bool>("box");

    QTest::newRow("the window") << false;
    QTest::newRow("its message box") << true;
}

void TForm1LayoutTest::WindowsCarryTheIcon()
{
    QFETCH(bool, box);

    QIcon icon;
    if (box) {
        // This presenter takes the icon and returns without running the box, so nothing waits for
        // a click. It refers to the local icon, so the previous presenter must be back in place
        // before the function ends.
        const forms::TDialogPresenter previous =
            forms::SetDialogPresenter([&icon](QMessageBox& shown) { icon = shown.windowIcon(); });
        forms::ShowMessage(QStringLiteral("x"));
        forms::SetDialogPresenter(previous);
    } else {
        icon = Form1->windowIcon();
    }
    // An icon can be non-null and still have no picture to give, which is why a 48-pixel pixmap is
    // asked for as well.
    QVERIFY(!icon.isNull());
    // Drawn, whether from the theme or from the picture built in.
    QVERIFY(!icon.pixmap(48).isNull());
}

// The close is posted through a zero timer because no loop is running yet; it fires once
// RunApplicationWithin has started one. Closing directly would happen before the loop that is
// meant to end by it.
void TForm1LayoutTest::cleanupTestCase()
{
    // Closing the main window ends the loop; the application then frees
    // the window.
    QTimer::singleShot(0, Form1, [] { Form1->close(); });
    QVERIFY(test_support::RunApplicationWithin(std::chrono::seconds(10)));
    // The global pointer must have been cleared when the window was freed, so that nothing later
    // follows it to a dead object.
    QCOMPARE(Form1, nullptr);
}

QTEST_MAIN(TForm1LayoutTest)
#include "form1_layout_test.moc"
