#include "forms/application.h"
#include "forms/dialogs.h"
#include "forms/form.h"
#include "shell/desktop.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <windows.h>

namespace {

// Whether the native window carries an icon of each size, as the title bar
// and the taskbar read them.
bool CarriesIcons(const QWidget& window)
{
    const auto handle = reinterpret_cast<HWND>(window.winId());
    return ::SendMessageW(handle, WM_GETICON, ICON_SMALL, 0) != 0 &&
        ::SendMessageW(handle, WM_GETICON, ICON_BIG, 0) != 0;
}

}  // namespace

// How the program shows itself on Windows: through the executable's own
// icon, which its windows carry as well.
class TDesktopIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void WindowIconIsTheExecutables();
    void PicturesAsQtDrawsThem_data();
    void PicturesAsQtDrawsThem();
    void WindowsCarryIt_data();
    void WindowsCarryIt();
};

void TDesktopIdentityTest::initTestCase()
{
    shell::UseDesktopIdentity();
    forms::Application->Initialize();
}

void TDesktopIdentityTest::WindowIconIsTheExecutables()
{
    // Every picture of the executable's icon resource, none drawn anew.
    QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {256, 256}}));
}

void TDesktopIdentityTest::PicturesAsQtDrawsThem_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QIcon::Mode>("mode");

    QTest::newRow("16: the smallest, as it is") << QSize(16, 16) << QIcon::Normal;
    QTest::newRow("32: the title bar's at 192 dpi") << QSize(32, 32) << QIcon::Normal;
    QTest::newRow("48: as it is") << QSize(48, 48) << QIcon::Normal;
    QTest::newRow("256: the compressed one") << QSize(256, 256) << QIcon::Normal;
    QTest::newRow("64: the 256 scaled down") << QSize(64, 64) << QIcon::Normal;
    QTest::newRow("20: the 32 scaled down") << QSize(20, 20) << QIcon::Normal;
    QTest::newRow("8: below the smallest") << QSize(8, 8) << QIcon::Normal;
    QTest::newRow("512: above the largest, not enlarged") << QSize(512, 512) << QIcon::Normal;
    QTest::newRow("32 wide, 16 high") << QSize(32, 16) << QIcon::Normal;
    QTest::newRow("32, disabled") << QSize(32, 32) << QIcon::Disabled;
}

void TDesktopIdentityTest::PicturesAsQtDrawsThem()
{
    QFETCH(QSize, asked);
    QFETCH(QIcon::Mode, mode);

    // What Qt draws from an icon made of every picture of the resource,
    // each read as Windows gives it at its own size.
    QIcon everyPicture;
    for (const int size : {16, 32, 48, 256}) {
        const auto picture = static_cast<HICON>(
            ::LoadImageW(::GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        QVERIFY(picture != nullptr);
        everyPicture.addPixmap(QPixmap::fromImage(QImage::fromHICON(picture)));
        ::DestroyIcon(picture);
    }
    const QIcon icon = QApplication::windowIcon();
    QCOMPARE(icon.actualSize(asked, mode), everyPicture.actualSize(asked, mode));
    const QImage drawn = icon.pixmap(asked, mode).toImage();
    QVERIFY(!drawn.isNull());
    QCOMPARE(drawn, everyPicture.pixmap(asked, mode).toImage());
}

void TDesktopIdentityTest::WindowsCarryIt_data()
{
    QTest::addColumn<bool>("box");

    QTest::newRow("a form") << false;
    QTest::newRow("a box") << true;
}

void TDesktopIdentityTest::WindowsCarryIt()
{
    QFETCH(bool, box);

    forms::TForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The window class's own, which Qt's windows take from the executable.
    QVERIFY(::GetClassLongPtrW(reinterpret_cast<HWND>(form.winId()), GCLP_HICON) != 0);
    bool carries = false;
    if (box) {
        const forms::TDialogPresenter previous = forms::SetDialogPresenter([&carries](QMessageBox& shown) {
            QTimer::singleShot(0, &shown, [&carries, &shown] {
                carries = QTest::qWaitForWindowExposed(&shown) && CarriesIcons(shown);
                shown.accept();
            });
            shown.exec();
        });
        forms::ShowMessage(QStringLiteral("x"));
        forms::SetDialogPresenter(previous);
    } else {
        carries = CarriesIcons(form);
    }
    QVERIFY(carries);
}

QTEST_MAIN(TDesktopIdentityTest)
#include "desktop_identity_windows_test.moc"
