/*
 * Feeds a .ui layout held in a string to a form's layout reader and checks the controls, settings
 * and connections that come out of it. TProbeForm publishes a table of field and handler names;
 * its two overrides look names up in that table, which fills the control pointers and ties the
 * button's click to GoClick. The accepting tests read the string as it stands, and those about
 * clicks, focus or sizes also show the form. The rejecting test reads broken bytes or copies with
 * one spot changed and checks the error text.
 */
#include "forms/application.h"
#include "forms/form.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>
#include <QWindow>

namespace {

// A small layout with one control of each class, a tab order and a
// click connection.
const char* const ProbeLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>TProbeForm</class>
 <widget class="TForm" name="Probe">
  <property name="geometry"><rect><x>185</x><y>105</y><width>400</width><height>118</height></rect></property>
  <property name="windowTitle"><string>Probe</string></property>
  <property name="font"><font><family>MS Sans Serif</family><pointsize>8</pointsize></font></property>
  <widget class="TLabel" name="Caption">
   <property name="geometry"><rect><x>8</x><y>16</y><width>5</width><height>5</height></rect></property>
   <property name="text"><string>2.feladat</string></property>
  </widget>
  <widget class="TButton" name="Go">
   <property name="geometry"><rect><x>56</x><y>8</y><width>113</width><height>25</height></rect></property>
   <property name="text"><string>Indítás</string></property>
  </widget>
  <widget class="TSpinEdit" name="Count">
   <property name="geometry"><rect><x>16</x><y>40</y><width>73</width><height>22</height></rect></property>
   <property name="MinValue" stdset="0"><number>3</number></property>
   <property name="MaxValue" stdset="0"><number>3</number></property>
   <property name="Value" stdset="0"><number>7</number></property>
   <property name="accessibleName"><string>Számláló</string></property>
  </widget>
  <widget class="TListBox" name="Lines">
   <property name="geometry"><rect><x>264</x><y>8</y><width>105</width><height>65</height></rect></property>
   <property name="ItemHeight" stdset="0"><number>13</number></property>
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>TForm</class><extends>QWidget</extends><header>forms/form.h</header><container>1</container></customwidget>
 </customwidgets>
 <tabstops>
  <tabstop>Count</tabstop>
  <tabstop>Go</tabstop>
  <tabstop>Lines</tabstop>
 </tabstops>
 <resources/>
 <connections>
  <connection>
   <sender>Go</sender><signal>clicked()</signal><receiver>Probe</receiver><slot>GoClick()</slot>
   <hints><hint type="sourcelabel"><x>1</x><y>2</y></hint></hints>
  </connection>
 </connections>
</ui>
)";

class TProbeForm : public forms::TForm {
    Q_OBJECT

public:
    forms::TLabel* Caption = nullptr;
    forms::TButton* Go = nullptr;
    forms::TSpinEdit* Count = nullptr;
    forms::TListBox* Lines = nullptr;
    int Clicks = 0;
    forms::TObject* LastSender = nullptr;

    void GoClick(forms::TObject* sender)
    {
        ++Clicks;
        LastSender = sender;
    }

    void Read(const QByteArray& layout)
    {
        // QBuffer wants a pointer to an array it may write to, so the const argument is copied
        // first; declared before the buffer, the copy also outlives it. The name passed to
        // ReadLayout turns up in error messages, as in "probe.ui:1:".
        QByteArray bytes = layout;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ReadLayout(buffer, QStringLiteral("probe.ui"));
    }

protected:
    // The table holds pointers to members, not to objects, so this form is passed along: a control
    // named Go lands in the Go field of the very form being read.
    bool BindField(QStringView name, QWidget& control) override { return Published().BindField(*this, name, control); }
    forms::TNotifyEvent FindMethod(QStringView name) override { return Published().FindMethod(*this, name); }

private:
    // Built on the first call and shared by all forms of this class, which works because the
    // entries belong to the class and not to one instance. A handler the layout connects needs an
    // entry here, or the layout is rejected, as the StopClick row below shows.
    static const forms::TPublished<TProbeForm>& Published()
    {
        static const forms::TPublished<TProbeForm> published{
            {{"Caption", &TProbeForm::Caption},
             {"Go", &TProbeForm::Go},
             {"Count", &TProbeForm::Count},
             {"Lines", &TProbeForm::Lines}},
            {{"GoClick", &TProbeForm::GoClick}}};
        return published;
    }
};

// QByteArray::replace changes every occurrence, so from must match just the intended spot: a bare
// Go would also hit the tab stop and the sender, while name="Go" hits the button alone. Where
// assertions are compiled in, a piece that no longer occurs in ProbeLayout stops the test instead
// of leaving the layout unchanged.
QByteArray Changed(const QByteArray& from, const QByteArray& to)
{
    QByteArray layout(ProbeLayout);
    Q_ASSERT(layout.contains(from));
    return layout.replace(from, to);
}

}  // namespace

class TLayoutReaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ControlsAndSettings();
    void FieldsAndHandlers();
    void TabOrderAndFirstFocus();
    void DesignedFont();
    void LabelFitsItsText_data();
    void LabelFitsItsText();
    void OuterSizeIncludesTheFrame();
    void Rejected_data();
    void Rejected();
};

void TLayoutReaderTest::initTestCase()
{
    forms::Application->Initialize();
}

void TLayoutReaderTest::ControlsAndSettings()
{
    TProbeForm form;
    form.Read(ProbeLayout);

    QCOMPARE(form.objectName(), QStringLiteral("Probe"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Probe"));
    const QList<QWidget*> children = form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QStringList created;
    for (const QWidget* child : children)
        created << child->objectName();
    // Creation order is stacking order: later controls lie above.
    QCOMPARE(created, (QStringList{"Caption", "Go", "Count", "Lines"}));

    QCOMPARE(form.Go->geometry(), QRect(56, 8, 113, 25));
    QCOMPARE(form.Go->text(), QStringLiteral("Indítás"));
    QCOMPARE(form.Count->geometry(), QRect(16, 40, 73, 22));
    // Equal bounds mean no bounds, so 7 survives although the layout gives 3 for both ends.
    // Clamping to 3..3 would yield 3 here.
    QCOMPARE(form.Count->MinValue(), 3);
    QCOMPARE(form.Count->MaxValue(), 3);
    QCOMPARE(form.Count->Value(), 7);
    QCOMPARE(form.Count->accessibleName(), QStringLiteral("Számláló"));
    QCOMPARE(form.Lines->geometry(), QRect(264, 8, 105, 65));
    QCOMPARE(form.Lines->ItemHeight(), 13);
    // Setting a property that a QObject does not declare adds a dynamic one. An empty list shows
    // that no setting of the form itself ended up that way.
    QVERIFY(form.dynamicPropertyNames().isEmpty());
}

void TLayoutReaderTest::FieldsAndHandlers()
{
    TProbeForm form;
    form.Read(ProbeLayout);

    QVERIFY(form.Caption != nullptr);
    QVERIFY(form.Go != nullptr);
    QVERIFY(form.Count != nullptr);
    QVERIFY(form.Lines != nullptr);
    QCOMPARE(form.Lines->Items.Add(QStringLiteral("a")), 0);
    QCOMPARE(form.Lines->Items.Add(QStringLiteral("b")), 1);
    QCOMPARE(form.Lines->Items.Count(), 2);
    QCOMPARE(form.Lines->Items[1], QStringLiteral("b"));

    // The click is aimed at the middle of the button, so the form is shown and exposed first. The
    // total then goes 1, 2, 3: mouse, Space and Return each have to run the handler exactly once.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.Go, Qt::LeftButton);
    QCOMPARE(form.Clicks, 1);
    QCOMPARE(form.LastSender, form.Go);
    form.Go->setFocus();
    QTest::keyClick(form.Go, Qt::Key_Space);
    QCOMPARE(form.Clicks, 2);
    QTest::keyClick(form.Go, Qt::Key_Return);
    QCOMPARE(form.Clicks, 3);
}

// The tab stops run Count, Go, Lines while the controls are created as Caption, Go, Count, Lines,
// so creation order alone could not pass. Waiting for activation matters because the application's
// focus widget is one in the active window.
void TLayoutReaderTest::TabOrderAndFirstFocus()
{
    TProbeForm form;
    form.Read(ProbeLayout);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QCOMPARE(QApplication::focusWidget(), form.Count);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Go);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Lines);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Count);
}

void TLayoutReaderTest::DesignedFont()
{
    TProbeForm form;
    form.Read(ProbeLayout);

    // 8 points at 96 dpi, whole pixels, inherited by every control.
    QCOMPARE(form.font().pixelSize(), 11);
    // 8 * 96 / 72 is 10.67, which rounds to 11. The layout gives the caption no font of its own,
    // so its size comes from the form.
    QCOMPARE(form.Caption->font().pixelSize(), 11);
    const QString family = QFontInfo(form.Caption->font()).family();
    // Where the designed family is installed, the result is left unchecked. QFontInfo is asked
    // because QFont::family() gives the name requested, not the font in use.
    if (!QFontDatabase::families().contains(QStringLiteral("MS Sans Serif")))
        QCOMPARE(family, QStringLiteral("Liberation Sans"));
}

void TLayoutReaderTest::LabelFitsItsText_data()
{
    QTest::addColumn<QString>("caption");

    QTest::newRow("short caption") << "2.feladat";
    QTest::newRow("long caption grows to the right") << QStringLiteral("Adatok beolvasása és kilistázása");
}

// The layout gives the label 5 by 5 pixels, too small for either caption, so the size checks pass
// just when the label has grown. Its top left corner must stay at 8, 16, which leaves growth to
// the right and downwards.
void TLayoutReaderTest::LabelFitsItsText()
{
    QFETCH(QString, caption);

    TProbeForm form;
    form.Read(ProbeLayout);
    form.Caption->setProperty("text", caption);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QFontMetrics metrics(form.Caption->font());
    QCOMPARE(form.Caption->pos(), QPoint(8, 16));
    QVERIFY(form.Caption->width() >= metrics.horizontalAdvance(caption));
    QVERIFY(form.Caption->height() >= metrics.height());
}

void TLayoutReaderTest::OuterSizeIncludesTheFrame()
{
    // Qt's offscreen windows have a frame of their own, as a window
    // manager's would be.
    TProbeForm form;
    form.Read(ProbeLayout);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The margins belong to the platform window, so they are read once it is exposed. The layout's
    // size includes them: with margins of, say, 2 on each side, 400 by 118 would leave 396 by 114
    // for the contents.
    const QMargins frame = form.windowHandle()->frameMargins();
    QCOMPARE(form.frameGeometry(), QRect(185, 105, 400, 118));
    QCOMPARE(form.size(), QSize(400, 118).shrunkBy(frame));
}

void TLayoutReaderTest::Rejected_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<QString>("error");

    QTest::newRow("not XML") << QByteArray("<ui><widget") << "probe.ui:1:";
    QTest::newRow("not a .ui file") << QByteArray("<html/>") << "not a Qt Designer layout";
    QTest::newRow("layout of another class") << Changed("<class>TProbeForm</class>", "<class>TOther</class>")
                                             << "the layout is for TOther";
    QTest::newRow("unknown control class") << Changed(R"(class="TButton")", R"(class="QPushButton")")
                                           << "unknown control class QPushButton";
    QTest::newRow("undeclared property") << Changed(R"(name="ItemHeight")", R"(name="ItemHieght")")
                                         << "Lines has no property ItemHieght";
    // The reader knows rectangles, as geometry uses one, but ItemHeight cannot take one; the
    // message is the same as for an undeclared name. In the next row the value type itself is
    // unknown.
    QTest::newRow("value of the wrong type")
        << Changed("<number>13</number>", "<rect><x>1</x><y>1</y><width>1</width><height>1</height></rect>")
        << "Lines has no property ItemHeight";
    QTest::newRow("unsupported value type") << Changed("<number>13</number>", "<color/>")
                                            << "values of type <color> are not supported";
    // The list box takes the button's name. The message must be about the duplicate, not about a
    // list box being put into the Go field, which wants a button.
    QTest::newRow("two controls of one name") << Changed(R"(name="Lines")", R"(name="Go")")
                                              << "a second control named Go";
    QTest::newRow("field of another class") << Changed(R"(class="TButton" name="Go")", R"(class="TLabel" name="Go")")
                                            << "control Go is a forms::TLabel, not a forms::TButton";
    QTest::newRow("handler not published") << Changed("<slot>GoClick()</slot>", "<slot>StopClick()</slot>")
                                           << "no published handler StopClick";
    QTest::newRow("handler on another receiver") << Changed("<receiver>Probe</receiver>", "<receiver>Go</receiver>")
                                                 << "handlers must belong to the form Probe";
    QTest::newRow("signal without an event") << Changed("<signal>clicked()</signal>", "<signal>pressed()</signal>")
                                             << "Go has no event pressed()";
    QTest::newRow("event of a control without events")
        << Changed("<sender>Go</sender>", "<sender>Caption</sender>") << "Caption has no event clicked()";
    QTest::newRow("tab stop of no control") << Changed("<tabstop>Go</tabstop>", "<tabstop>Gone</tabstop>")
                                            << "no control named Gone";
    QTest::newRow("layouts not supported") << Changed("<widget class=\"TListBox\"", "<layout class=\"QVBoxLayout\"/><widget class=\"TListBox\"")
                                           << "<layout> is not supported";
}

// QFAIL returns from the slot and is reached when Read raised nothing. Just a TLayoutError counts
// as a rejection; an exception of an unrelated type is not caught here.
void TLayoutReaderTest::Rejected()
{
    QFETCH(QByteArray, layout);
    QFETCH(QString, error);

    TProbeForm form;
    try {
        form.Read(layout);
        QFAIL("the layout was accepted");
    } catch (const forms::TLayoutError& rejected) {
        const QString message = QString::fromUtf8(rejected.what());
        QVERIFY2(message.contains(error), qPrintable(message));
    }
}

QTEST_MAIN(TLayoutReaderTest)
#include "layout_reader_test.moc"
