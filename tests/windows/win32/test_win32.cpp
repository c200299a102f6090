#include "test_win32.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace test_win32 {

namespace {

void Send(std::vector<INPUT> inputs)
{
    const UINT count = static_cast<UINT>(inputs.size());
    if (::SendInput(count, inputs.data(), sizeof(INPUT)) != count) {
        throw WindowsError("SendInput refused an input");
    }
}

// A key as the keyboard sends it: with its scan code, and the arrows and
// the keys above them marked as the extended keys they are, apart from the
// number pad's.
INPUT Key(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    switch (key) {
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        break;
    default:
        break;
    }
    return input;
}

// The left button going down or up at the point, as a mouse sends it: the
// pointer's place comes with the button. Absolute places run from 0 to
// 65536 over the screen; rounded up, so that they come back as the same
// pixel.
INPUT Button(POINT at, DWORD button)
{
    const LONGLONG width = ::GetSystemMetrics(SM_CXSCREEN);
    const LONGLONG height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((at.x * 65536LL + width - 1) / width);
    input.mi.dy = static_cast<LONG>((at.y * 65536LL + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | button;
    return input;
}

std::string KeyName(WORD key)
{
    wchar_t name[64] = {};
    ::GetKeyNameTextW(static_cast<LONG>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16), name, std::size(name));
    return Utf8(name);
}

// As long as a finger holds a key or a button down: a program may take a
// press and a release that come at the very same moment for none.
void Hold()
{
    const ULONGLONG until = ::GetTickCount64() + 40;
    while (::GetTickCount64() < until) {
        Pump();
        ::Sleep(10);
    }
}

}  // namespace

TFailure WindowsError(const std::string& what)
{
    return TFailure(what + ": error " + std::to_string(::GetLastError()));
}

std::string Utf8(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::vector<std::wstring> Lines(std::wstring_view text)
{
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(L'\n', start), text.size());
        std::wstring_view line = text.substr(start, end - start);
        if (line.ends_with(L'\r')) {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

void Pump()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

std::vector<TWindow> VisibleWindows()
{
    std::vector<TWindow> windows;
    ::EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            if (::IsWindowVisible(window)) {
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                reinterpret_cast<std::vector<TWindow>*>(found)->push_back({window, process});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> WindowsOf(DWORD process)
{
    std::vector<HWND> windows;
    for (const TWindow& window : VisibleWindows()) {
        if (window.Process == process) {
            windows.push_back(window.Handle);
        }
    }
    return windows;
}

std::wstring Caption(HWND window)
{
    std::wstring caption(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = ::GetWindowTextW(window, caption.data(), static_cast<int>(caption.size()));
    caption.resize(static_cast<std::size_t>(std::max(length, 0)));
    return caption;
}

std::string Describe(HWND window)
{
    if (window == nullptr) {
        return "no window";
    }
    wchar_t type[256] = {};
    ::GetClassNameW(window, type, static_cast<int>(std::size(type)));
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    return "the window \"" + Utf8(Caption(window)) + "\" (class " + Utf8(type) + ", process " +
        std::to_string(process) + ")";
}

bool HasKeyboard(HWND window)
{
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    return ::GetForegroundWindow() == window && ::IsWindowEnabled(window) &&
        ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &thread) &&
        (thread.hwndFocus == window || ::IsChild(window, thread.hwndFocus));
}

// One key at a time, as fingers press them: Ctrl goes down before C and
// comes up after it. What the last key does may move the keyboard (Enter
// closes a box); the keys before it must still be held when it comes up,
// or it came alone.
void Press(std::initializer_list<WORD> keys)
{
    for (const WORD key : keys) {
        Send({Key(key, false)});
    }
    Hold();
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        const bool letGo = key != std::rbegin(keys) && (::GetAsyncKeyState(*key) & 0x8000) == 0;
        Send({Key(*key, true)});
        if (letGo) {
            throw TFailure("Wine let go of " + KeyName(*key) + " while it was held");
        }
    }
}

// The pointer's place goes with the press and the release, as a mouse's
// does, rather than being set before them: under Wine's virtual desktop the
// desktop's own window hears the X server's echo of each pointer move one
// move late and puts the pointer back where it was, so that a press sent
// after a move of its own lands where the pointer was before.
void Click(POINT at)
{
    Send({Button(at, MOUSEEVENTF_LEFTDOWN)});
    Hold();
    Send({Button(at, MOUSEEVENTF_LEFTUP)});
}

// Wine takes the keyboard's state from the X server each time X gives one
// of its windows the focus, and lets go of every key X does not hold: all
// that SendInput holds. Giving a box the keyboard does that once or twice,
// within some 30 ms; a key held in that moment is let go half-way, and
// Ctrl+C comes as a bare C. So a key no program acts on (F24) is held
// through the step, pressed again each time Wine lets it go, and the step
// is over once Wine has left it held for a while. Each press again is
// printed: it is the one input a test gives twice, and the step it waits on
// is still given once.
void GiveKeyboard(const std::string& what, const std::function<void()>& step)
{
    constexpr ULONGLONG Quiet = 300;  // ms, ten times the longest burst seen
    const auto held = [] { return (::GetAsyncKeyState(VK_F24) & 0x8000) != 0; };
    Send({Key(VK_F24, false)});
    step();
    ULONGLONG since = ::GetTickCount64();
    int again = 0;
    WaitFor(what + ": Wine done taking the keyboard's state", [&] {
        if (!held()) {
            Send({Key(VK_F24, false)});
            since = ::GetTickCount64();
            ++again;
        }
        return ::GetTickCount64() - since >= Quiet;
    });
    Send({Key(VK_F24, true)});
    if (again > 0) {
        std::printf("repeat: %s: F24 pressed again %d time(s), as Wine let go of it taking the keyboard's state "
                    "from X\n",
                    what.c_str(), again);
        std::fflush(stdout);
    }
}

void ClearClipboard(HWND owner)
{
    WaitFor("the clipboard", [owner] { return ::OpenClipboard(owner) != FALSE; });
    ::EmptyClipboard();
    ::CloseClipboard();
}

std::optional<std::wstring> ClipboardText(HWND owner)
{
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(owner)) {
        return std::nullopt;
    }
    std::optional<std::wstring> text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* characters = static_cast<const wchar_t*>(::GlobalLock(data))) {
            if (*characters != L'\0') {
                text = std::wstring(characters);
            }
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

TProcess::TProcess(HANDLE handle) : handle_(handle)
{
    if (handle_ == nullptr) {
        throw WindowsError("no handle of the program's process");
    }
}

TProcess::~TProcess()
{
    if (!Ended()) {
        ::TerminateProcess(handle_, 1);
    }
    ::CloseHandle(handle_);
}

bool TProcess::Ended() const
{
    return ::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
}

DWORD TProcess::Close(HWND window, DWORD limit) const
{
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    WaitFor("the program's end, once its window was closed", [this] { return Ended(); }, limit);
    DWORD status = 0;
    ::GetExitCodeProcess(handle_, &status);
    return status;
}

}  // namespace test_win32
