#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "test_support/qt/form_session.h"

#include <QApplication>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <iterator>
#include <memory>
#include <string>

#include <windows.h>

// Where the activation goes when another window of the program takes it
// from the form. Under Wine, Qt's Windows style makes its hidden theme
// window a top-level window, and Wine activates it: the activation comes
// back to the form, or to the box in front of it, so that the keys go on
// reaching the form. Any other window keeps what it was given, hidden or
// not, and a box that can take no keys is never given them.
class TActivationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void TakenByAnotherWindow_data();
    void TakenByAnotherWindow();
    void GivenBackTo_data();
    void GivenBackTo();
    void ListDrawsItsCurrentLine();
};

namespace {

struct TWindowCloser {
    void operator()(HWND window) const { ::DestroyWindow(window); }
};
using TWindow = std::unique_ptr<std::remove_pointer_t<HWND>, TWindowCloser>;

// How the other window comes to take the activation.
enum class TTaker {
    Shown,            // a window of ours opened on the screen
    ThemeWindow,      // Qt's theme window, made top-level as Qt's style makes it
    HiddenTopLevel,   // a hidden window of ours that is not it, made top-level so
    HiddenActivated,  // a hidden window of ours, activated on purpose
};

// A class Qt registers for its theme window: Qt's version, then the name
// ("Qt682QTreeViewThemeHelperWindowClass"), then a UUID, as Qt names it
// where another Qt in the process has the name already; the test's own,
// so that Qt's style in this process keeps its own.
const wchar_t* ThemeWindowClass()
{
    static const std::wstring name = [] {
        const std::wstring type = L"Qt" + std::to_wstring(QT_VERSION_MAJOR) + std::to_wstring(QT_VERSION_MINOR) +
            std::to_wstring(QT_VERSION_PATCH) +
            L"QTreeViewThemeHelperWindowClass{5d0c9f3e-7a41-4e6b-9c2d-1f8e3a6b4c70}";
        WNDCLASSW info{};
        info.lpfnWndProc = ::DefWindowProcW;
        info.hInstance = ::GetModuleHandleW(nullptr);
        info.lpszClassName = type.c_str();
        ::RegisterClassW(&info);
        return type;
    }();
    return name.c_str();
}

// As Qt's style makes its theme window: a message window first, then a
// top-level one, never shown.
TWindow MakeTopLevel(const wchar_t* type, const wchar_t* caption)
{
    TWindow window(::CreateWindowExW(0, type, caption, WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr));
    ::SetParent(window.get(), nullptr);
    ::MoveWindow(window.get(), 0, 0, 10, 10, FALSE);
    return window;
}

TWindow MakeThemeWindow()
{
    return MakeTopLevel(ThemeWindowClass(), L"QTreeViewThemeHelperWindow");
}

TWindow MakeWindow(TTaker taker)
{
    switch (taker) {
    case TTaker::Shown:
        return TWindow(::CreateWindowExW(0, L"STATIC", L"another window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200,
                                         100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
    case TTaker::ThemeWindow:
        return MakeThemeWindow();
    case TTaker::HiddenTopLevel:
        return MakeTopLevel(L"STATIC", L"a hidden window");
    case TTaker::HiddenActivated: {
        TWindow window(::CreateWindowExW(0, L"STATIC", L"a hidden window", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                         nullptr, ::GetModuleHandleW(nullptr), nullptr));
        ::SetForegroundWindow(window.get());
        return window;
    }
    }
    return nullptr;
}

// Lets every call the event loop holds at this moment run.
bool RunWhatIsQueued()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; });
}

std::string Describe(HWND window)
{
    wchar_t caption[128] = {};
    ::GetWindowTextW(window, caption, static_cast<int>(std::size(caption)));
    std::string text;
    for (const wchar_t* c = caption; *c != L'\0'; ++c) {
        text += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    return '"' + text + '"';
}

// Why the window in front is not the one expected, or an empty text once
// it is, and still is after everything the event loop held then has run:
// a hand-back of the activation comes from the event loop.
QString NotInFront(HWND expected)
{
    if (!QTest::qWaitFor([expected] { return ::GetForegroundWindow() == expected; }) || !RunWhatIsQueued() ||
        ::GetForegroundWindow() != expected) {
        return QStringLiteral("in front: %1, not %2")
            .arg(QString::fromStdString(Describe(::GetForegroundWindow())), QString::fromStdString(Describe(expected)));
    }
    return {};
}

// The form shown at the place the tests give it, and in front.
bool ShowInFront(forms::TForm& form)
{
    form.setGeometry(300, 200, 240, 120);
    if (!test_support::ShowActive(form)) {
        return false;
    }
    const auto window = reinterpret_cast<HWND>(form.winId());
    return QTest::qWaitFor([window] { return ::GetForegroundWindow() == window; });
}

}  // namespace

Q_DECLARE_METATYPE(TTaker)

void TActivationTest::initTestCase()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr) {
        QSKIP("not under Wine: these rows show the program mending Wine's activation of a hidden window, and "
              "Windows itself activates none unasked, so the program leaves every activation to it there");
    }
    forms::Application->Initialize();
}

void TActivationTest::TakenByAnotherWindow_data()
{
    QTest::addColumn<TTaker>("taker");
    QTest::addColumn<bool>("formActive");  // else the other window is

    QTest::newRow("a window on the screen keeps it") << TTaker::Shown << false;
    QTest::newRow("Qt's theme window made top-level gives it back") << TTaker::ThemeWindow << true;
    QTest::newRow("another hidden window made top-level keeps it") << TTaker::HiddenTopLevel << false;
    QTest::newRow("a hidden window activated on purpose keeps it") << TTaker::HiddenActivated << false;
}

void TActivationTest::TakenByAnotherWindow()
{
    QFETCH(TTaker, taker);
    QFETCH(bool, formActive);

    forms::TForm form;
    QVERIFY(ShowInFront(form));
    const auto formWindow = reinterpret_cast<HWND>(form.winId());

    const TWindow other = MakeWindow(taker);
    QVERIFY(other != nullptr);
    QVERIFY(RunWhatIsQueued());
    const HWND expected = formActive ? formWindow : other.get();
    const QString why = NotInFront(expected);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TActivationTest::GivenBackTo_data()
{
    QTest::addColumn<QString>("box");  // how the box in front of the form is left
    QTest::addColumn<bool>("toBox");   // else to the form

    QTest::newRow("a box on the screen gets it") << "shown" << true;
    QTest::newRow("a hidden box is never activated") << "hidden" << false;
    QTest::newRow("a disabled box is never activated") << "disabled" << false;
}

// The form's last active popup, as Windows keeps it, is a box of the form
// that was activated after it; it may have been hidden or disabled since.
void TActivationTest::GivenBackTo()
{
    QFETCH(QString, box);
    QFETCH(bool, toBox);

    forms::TForm form;
    QVERIFY(ShowInFront(form));
    const auto formWindow = reinterpret_cast<HWND>(form.winId());

    // Qt's theme window takes the activation from the form; before the
    // program hears of it from its event loop, a box of the form's is
    // activated, left so, and the theme window takes it again.
    const TWindow theme = MakeThemeWindow();
    QVERIFY(theme != nullptr);
    QCOMPARE(::GetForegroundWindow(), theme.get());
    const TWindow popup(::CreateWindowExW(0, L"STATIC", L"a box", WS_POPUP | WS_CAPTION | WS_VISIBLE, 320, 220, 120, 60,
                                          formWindow, nullptr, ::GetModuleHandleW(nullptr), nullptr));
    QVERIFY(popup != nullptr);
    ::SetForegroundWindow(popup.get());
    QCOMPARE(::GetLastActivePopup(formWindow), popup.get());
    if (box == u"hidden") {
        ::SetWindowPos(popup.get(), nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    } else if (box == u"disabled") {
        ::EnableWindow(popup.get(), FALSE);
    }
    ::SetForegroundWindow(theme.get());
    QCOMPARE(::GetForegroundWindow(), theme.get());
    QCOMPARE(::GetLastActivePopup(formWindow), popup.get());

    QVERIFY(RunWhatIsQueued());
    const HWND expected = toBox ? popup.get() : formWindow;
    const QString why = NotInFront(expected);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

// Qt's own theme window, made as Qt's style makes it the first time a
// list draws its current line: the form keeps the keys.
void TActivationTest::ListDrawsItsCurrentLine()
{
    forms::TForm form;
    auto* list = new forms::TListBox(&form);
    list->setGeometry(8, 8, 105, 65);
    list->Items.Add(QStringLiteral("1.adón: 2"));
    list->Items.Add(QStringLiteral("2.adón: 1"));
    QVERIFY(ShowInFront(form));
    const auto formWindow = reinterpret_cast<HWND>(form.winId());

    list->setFocus();
    list->setCurrentRow(0);
    list->repaint();
    QVERIFY(RunWhatIsQueued());
    const bool made = ::FindWindowW(nullptr, L"QTreeViewThemeHelperWindow") != nullptr ||
        ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, L"QTreeViewThemeHelperWindow") != nullptr;
    QVERIFY2(made,
             qPrintable(QStringLiteral("the style, ") + QApplication::style()->name() +
                        QStringLiteral(", made no theme window")));
    const QString why = NotInFront(formWindow);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

QTEST_MAIN(TActivationTest)
#include "activation_windows_test.moc"
