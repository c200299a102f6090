#include "forms/application.h"
#include "forms/form.h"
#include "test_support/qt/form_session.h"

#include <QTest>
#include <QTimer>

#include <memory>

#include <windows.h>

// Where the activation goes when another window of the program takes it
// from the form: a window on the screen keeps it; a hidden one, made a
// top-level window as Qt's Windows style makes its theme window, does not,
// so that the keys go on reaching the form.
class TActivationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void TakenByAnotherWindow_data();
    void TakenByAnotherWindow();
};

namespace {

struct TWindowCloser {
    void operator()(HWND window) const { ::DestroyWindow(window); }
};
using TWindow = std::unique_ptr<std::remove_pointer_t<HWND>, TWindowCloser>;

TWindow MakeWindow(bool shown)
{
    if (shown) {
        return TWindow(::CreateWindowExW(0, L"STATIC", L"another window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200,
                                         100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
    }
    // As Qt's style makes its theme window: a message window first, then a
    // top-level one, never shown.
    TWindow window(::CreateWindowExW(0, L"STATIC", L"a hidden window", WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr),
                                     nullptr));
    ::SetParent(window.get(), nullptr);
    ::MoveWindow(window.get(), 0, 0, 10, 10, FALSE);
    return window;
}

// Lets every call the event loop holds at this moment run.
bool RunWhatIsQueued()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; });
}

}  // namespace

void TActivationTest::initTestCase()
{
    forms::Application->Initialize();
}

void TActivationTest::TakenByAnotherWindow_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("formActive");  // else the other window is

    QTest::newRow("a window on the screen keeps it") << true << false;
    QTest::newRow("a hidden window made top-level gives it back") << false << true;
}

void TActivationTest::TakenByAnotherWindow()
{
    QFETCH(bool, shown);
    QFETCH(bool, formActive);

    forms::TForm form;
    form.setGeometry(300, 200, 240, 120);
    QVERIFY(test_support::ShowActive(form));
    const auto formWindow = reinterpret_cast<HWND>(form.winId());
    QVERIFY(QTest::qWaitFor([formWindow] { return ::GetForegroundWindow() == formWindow; }));

    const TWindow other = MakeWindow(shown);
    QVERIFY(other != nullptr);
    QVERIFY(RunWhatIsQueued());
    const HWND expected = formActive ? formWindow : other.get();
    QVERIFY2(QTest::qWaitFor([expected] { return ::GetForegroundWindow() == expected; }),
             formActive ? "the hidden window kept the activation" : "the window on the screen lost the activation");
    QVERIFY(RunWhatIsQueued());
    QCOMPARE(::GetForegroundWindow(), expected);
}

QTEST_MAIN(TActivationTest)
#include "activation_windows_test.moc"
