#pragma once

// What the Windows drivers of the tests do as a person at the desktop does:
// press keys and click, held as a finger holds them; find windows; read the
// clipboard; and wait for what a step needs, each wait bounded.

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_win32 {

// A step that could not be done: the run says what and goes no further.
class TFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure that names what Windows said last.
TFailure WindowsError(const std::string& what);

std::string Utf8(std::wstring_view text);

// The lines of a text, without their line ends.
std::vector<std::wstring> Lines(std::wstring_view text);

// ------------------------------------------------------------------ waiting

constexpr DWORD Patience = 20000;  // ms a step may take

// Handles the messages of our own windows.
void Pump();

// Asks probe until it gives a true value and returns that value; a
// TFailure naming what was waited for once limit ms have passed.
template <class TProbe>
auto WaitFor(const std::string& what, TProbe probe, DWORD limit = Patience)
{
    const ULONGLONG deadline = ::GetTickCount64() + limit;
    for (;;) {
        if (auto result = probe()) {
            return result;
        }
        if (::GetTickCount64() >= deadline) {
            throw TFailure("nothing came within " + std::to_string(limit / 1000) + " s: " + what);
        }
        Pump();
        ::Sleep(20);
    }
}

// ------------------------------------------------------------------ windows

struct TWindow {
    HWND Handle = nullptr;
    DWORD Process = 0;
};

// The visible top-level windows, each with its process.
std::vector<TWindow> VisibleWindows();

// Those of one process.
std::vector<HWND> WindowsOf(DWORD process);

std::wstring Caption(HWND window);

// The window for a failure's text: its caption, class and process.
std::string Describe(HWND window);

// Whether keys pressed now reach the window: it is in front and enabled,
// and the keyboard focus is on it or inside it.
bool HasKeyboard(HWND window);

// -------------------------------------------------------------------- input

// Presses the keys in their order (Ctrl first for Ctrl+C), holds them a
// moment and lets them go in the other order.
void Press(std::initializer_list<WORD> keys);

// Clicks the left button at the point of the screen.
void Click(POINT at);

// Does a step that gives a window the keyboard (a box opening or closing,
// a window activated) and waits until Wine has taken the keyboard's state
// from X for it: before that, a key held may be let go half-way.
void GiveKeyboard(const std::string& what, const std::function<void()>& step);

// ---------------------------------------------------------------- clipboard

// Empties the clipboard, once no other program has it open.
void ClearClipboard(HWND owner);

// The clipboard's text, if it holds any and no other program has it open.
std::optional<std::wstring> ClipboardText(HWND owner);

// ---------------------------------------------------------------- processes

// A program we started or found, ended when it is left running.
class TProcess {
public:
    explicit TProcess(HANDLE handle);
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;
    ~TProcess();

    HANDLE Handle() const noexcept { return handle_; }
    bool Ended() const;

    // Closes the window as its frame's close button does, waits for the
    // program's end and gives its exit status.
    DWORD Close(HWND window, DWORD limit = Patience) const;

private:
    HANDLE handle_;
};

}  // namespace test_win32
