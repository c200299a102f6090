#include "forms/application.h"
#include "forms/dialogs.h"
#include "forms/form.h"
#include "shell/desktop.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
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
