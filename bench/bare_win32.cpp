// The least a Windows program with a window costs: a plain Win32 window
// with one button, made with CreateWindowW and kept by a message loop, with
// no class library at all. Its caption, place and size are the stored
// layout's, and its button the load button's, as bare_button's are; the
// program's start under Wine is measured against this one as well, so that
// what Qt costs beyond Windows itself shows apart from what Wine costs.

#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"Form1";
    if (::RegisterClassW(&windowClass) == 0) {
        return 1;
    }
    const HWND window = ::CreateWindowW(L"Form1", L"Form1", WS_OVERLAPPEDWINDOW, 185, 105, 840, 118, nullptr, nullptr,
                                        instance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    ::CreateWindowW(L"BUTTON", L"Adatok beolvas\u00e1sa", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 56, 8,
                    113, 25, window, nullptr, instance, nullptr);
    ::ShowWindow(window, show);
    ::UpdateWindow(window);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!::IsDialogMessageW(window, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
