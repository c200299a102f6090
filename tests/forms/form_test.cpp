#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "test_support/qt/window_rects.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QTest>
#include <QWindow>

class TFormTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void DesignedFontInPixels_data();
    void DesignedFontInPixels();
    void LabelFitsItsText_data();
    void LabelFitsItsText();
    void OuterSizeIncludesTheFrame_data();
    void OuterSizeIncludesTheFrame();
};

void TFormTest::initTestCase()
{
    forms::Application->Initialize();
}

void TFormTest::DesignedFontInPixels_data()
{
    QTest::addColumn<int>("points");  // 0: a font given in pixels
    QTest::addColumn<int>("pixels");

    QTest::newRow("8 points are 11 pixels") << 8 << 11;
    QTest::newRow("10 points round to 13 pixels") << 10 << 13;
    QTest::newRow("12 points are 16 pixels") << 12 << 16;
    QTest::newRow("a font in pixels stays") << 0 << 14;
}

void TFormTest::DesignedFontInPixels()
{
    QFETCH(int, points);
    QFETCH(int, pixels);

    forms::TForm form;
    QFont designed(QStringLiteral("MS Sans Serif"));
    if (points > 0) {
        designed.setPointSize(points);
    } else {
        designed.setPixelSize(pixels);
    }
    form.setFont(designed);
    auto* label = new forms::TLabel(&form);

    QCOMPARE(form.font().pixelSize(), pixels);
    // A font in pixels keeps its family. One in points keeps the designed
    // family where the system has it; else, and where its font of that name
    // is a bitmap one without that size, the stand-ins it has (all of them
    // where it has none). Never a family it lacks where it has a stand-in:
    // Qt would look for that one through all of its fonts.
    const QString family = QStringLiteral("MS Sans Serif");
    const QStringList standIns = QFont::substitutes(family);
    QStringList present = standIns;
    present.removeIf([](const QString& standIn) { return !QFontDatabase::hasFamily(standIn); });
    const QStringList expected = present.isEmpty() ? standIns : present;
    const QStringList families = form.font().families();
    if (points == 0) {
        QCOMPARE(families, QStringList{family});
    } else if (QFontDatabase::hasFamily(family)) {
        QVERIFY2(families == QStringList{family} || families == expected, qPrintable(families.join(u',')));
    } else {
        QCOMPARE(families, expected);
    }
    // Inherited by every control.
    QCOMPARE(label->font().pixelSize(), pixels);
}

void TFormTest::LabelFitsItsText_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("how");  // "layout": through QLabel before it is shown; "name", "QLabel": once shown

    QTest::newRow("short caption, as the layout sets it") << "2.feladat" << "layout";
    QTest::newRow("long caption grows to the right") << QStringLiteral("Adatok beolvasása és kilistázása") << "layout";
    QTest::newRow("long caption set by name once shown")
        << QStringLiteral("Adatok beolvasása és kilistázása") << "name";
    QTest::newRow("long caption set through QLabel once shown, fitted once events run")
        << QStringLiteral("Adatok beolvasása és kilistázása") << "QLabel";
}

void TFormTest::LabelFitsItsText()
{
    QFETCH(QString, caption);
    QFETCH(QString, how);

    forms::TForm form;
    auto* label = new forms::TLabel(&form);
    label->setGeometry(8, 16, 5, 5);
    label->setText(how == u"layout" ? caption : QStringLiteral("1.feladat"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (how == u"name") {
        label->setProperty("text", caption);
    }
    if (how == u"QLabel") {
        label->setText(caption);
        QCoreApplication::sendPostedEvents();
    }

    const QFontMetrics metrics(label->font());
    QCOMPARE(label->pos(), QPoint(8, 16));
    QVERIFY2(label->width() >= metrics.horizontalAdvance(caption),
             qPrintable(QStringLiteral("%1 wide for %2").arg(label->width()).arg(metrics.horizontalAdvance(caption))));
    QVERIFY(label->height() >= metrics.height());
}

void TFormTest::OuterSizeIncludesTheFrame_data()
{
    QTest::addColumn<Qt::WindowFlags>("flags");

    // A form is placed for the frame of a title bar and a sizing border
    // before it is first shown, and again by the frame it then has.
    QTest::newRow("title bar and sizing border") << Qt::WindowFlags(Qt::Window);
    QTest::newRow("a tool window's thinner title bar") << Qt::WindowFlags(Qt::Tool);
    QTest::newRow("a fixed size: no sizing border") << (Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
}

void TFormTest::OuterSizeIncludesTheFrame()
{
    QFETCH(Qt::WindowFlags, flags);

    // Qt's offscreen windows have a frame of their own, as a window
    // manager's would be; Windows frames every window.
    forms::TForm form;
    form.setWindowFlags(flags);
    form.move(185, 105);
    form.resize(400, 118);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const test_support::TWindowRects shown = test_support::WindowRects(form);
    QCOMPARE(shown.Outer, QRect(185, 105, 400, 118));
    QVERIFY(shown.Inside.size() != shown.Outer.size());
    QVERIFY(shown.Outer.contains(shown.Inside));
    QCOMPARE(form.geometry(), shown.Inside);
}

QTEST_MAIN(TFormTest)
#include "form_test.moc"
