// Works the real musor.exe from outside, as a person at a Windows desktop
// would: starts it from a folder whose name has blanks and accents, finds
// its window by caption, clicks its buttons where they were designed,
// answers its boxes with their OK (Enter, the default button), reads the
// boxes' and the list's texts through the clipboard (Ctrl+C, which a
// Windows message box and list copy from), and closes the window as its
// frame's close button does. Checks the window's rectangle as Windows
// reports it, that the window is disabled while a box is open, the show
// command it was started with, the caption the boxes take from the
// executable's name, its exit status and that it left nothing in its
// folder; and what Explorer reads from the executable: its icon, its
// version and its manifest.
//
//   drive_musor.exe --program MUSOR.EXE --fixtures FOLDER --dpi 96|192
//                   [--shots FOLDER] SCENARIO...
//
// Scenarios: resources (the executable's), normal (every check of the
// window), maximised (show command 3), minimised (show command 7, started
// while another window has the focus), renamed (the executable copied as
// PROGRAM.EXE). With --shots it
// leaves a picture of the screen (BMP) of the window and of each box. The
// screen must be at the given dpi; each wait is a bounded poll.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ------------------------------------------------------------ reporting

class TFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string Utf8(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

int Failures = 0;

void Say(const std::string& line)
{
    std::fputs(("drive_musor: " + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Expect(bool holds, const std::string& what)
{
    if (!holds) {
        ++Failures;
        Say("FAIL: " + what);
    }
}

// ------------------------------------------------------------- waiting

// The window of our own that has the focus before the program is started
// and owns the clipboard while it is read.
HWND Witness = nullptr;

void Pump()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

constexpr DWORD Patience = 20000;  // ms any one step may take

// Calls probe until it gives a true value, and returns that; a failure
// naming what was waited for once the limit has passed.
template <class TProbe>
auto WaitFor(const std::string& what, TProbe probe, DWORD limit = Patience)
{
    const ULONGLONG deadline = ::GetTickCount64() + limit;
    for (;;) {
        auto result = probe();
        if (result) {
            return result;
        }
        if (::GetTickCount64() >= deadline) {
            throw TFailure("nothing came within " + std::to_string(limit / 1000) + " s: " + what);
        }
        Pump();
        ::Sleep(20);
    }
}

// -------------------------------------------------------------- windows

struct TRect {
    LONG Left = 0;
    LONG Top = 0;
    LONG Width = 0;
    LONG Height = 0;

    bool operator==(const TRect&) const = default;
};

std::string Text(const TRect& rect)
{
    return std::to_string(rect.Width) + "x" + std::to_string(rect.Height) + " at " + std::to_string(rect.Left) + "," +
        std::to_string(rect.Top);
}

TRect FromRect(const RECT& rect)
{
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

TRect OuterRect(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return FromRect(rect);
}

std::wstring Caption(HWND window)
{
    std::wstring caption(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = ::GetWindowTextW(window, caption.data(), static_cast<int>(caption.size()));
    caption.resize(static_cast<std::size_t>(length));
    return caption;
}

// The visible top-level windows of a process.
std::vector<HWND> WindowsOf(DWORD process)
{
    struct TSearch {
        DWORD Process;
        std::vector<HWND> Found;
    } search{process, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& searching = *reinterpret_cast<TSearch*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == searching.Process && ::IsWindowVisible(window)) {
                searching.Found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// ---------------------------------------------------------------- input

void Send(std::vector<INPUT> inputs)
{
    const UINT sent = ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) {
        throw TFailure("SendInput took " + std::to_string(sent) + " of " + std::to_string(inputs.size()) +
                       " inputs: error " + std::to_string(::GetLastError()));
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

// As long as a finger holds a key or a button down: programs may take a
// press and release that come at the very same moment for none.
void Hold()
{
    const ULONGLONG until = ::GetTickCount64() + 40;
    while (::GetTickCount64() < until) {
        Pump();
        ::Sleep(10);
    }
}

// Presses the key, with Ctrl held when asked.
void Press(WORD key, bool control = false)
{
    if (control) {
        Send({Key(VK_CONTROL, false)});
    }
    Send({Key(key, false)});
    Hold();
    Send({Key(key, true)});
    if (control) {
        Send({Key(VK_CONTROL, true)});
    }
}

// Moves the pointer to the point of the screen and clicks the left button.
void Click(POINT at)
{
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    // Absolute places run from 0 to 65536 over the screen; rounded up, so
    // that they come back as the same pixel.
    move.mi.dx = static_cast<LONG>((static_cast<LONGLONG>(at.x) * 65536 + width - 1) / width);
    move.mi.dy = static_cast<LONG>((static_cast<LONGLONG>(at.y) * 65536 + height - 1) / height);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    Send({move});
    WaitFor("the pointer at " + std::to_string(at.x) + "," + std::to_string(at.y), [at] {
        POINT now{};
        return ::GetCursorPos(&now) && now.x == at.x && now.y == at.y;
    });
    INPUT button = move;
    button.mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    Send({button});
    Hold();
    button.mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    Send({button});
}

// ------------------------------------------------------------ clipboard

std::optional<std::wstring> ClipboardText()
{
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(Witness)) {
        return std::nullopt;
    }
    std::optional<std::wstring> text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* characters = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = std::wstring(characters);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

// The text that Ctrl+C, after the clicks and keys that come before it,
// puts on the clipboard from the focused window. What is pressed may miss
// the program, as a person's keys sometimes do: keys that follow a click
// can come before the click has taken effect, and under Wine 10 a hidden
// window that Qt 6.8's style makes for item views takes the focus as the
// list is first drawn. As those steps change nothing when done twice, they
// are done again, as a person would, until the text comes.
std::wstring Copied(const std::string& what, const std::function<void()>& before = {},
                    const std::function<bool(const std::wstring&)>& fits = {})
{
    const ULONGLONG deadline = ::GetTickCount64() + Patience;
    for (;;) {
        WaitFor("the clipboard", [] { return ::OpenClipboard(Witness) != FALSE; });
        ::EmptyClipboard();
        ::CloseClipboard();
        if (before) {
            before();
        }
        Press('C', true);
        const DWORD left = static_cast<DWORD>(deadline - std::min(deadline, ::GetTickCount64()));
        try {
            // A text an earlier press put there late is not the one.
            const auto fitting = [&fits]() -> std::optional<std::wstring> {
                std::optional<std::wstring> text = ClipboardText();
                return text && (!fits || fits(*text)) ? text : std::nullopt;
            };
            return *WaitFor(what + " on the clipboard", fitting, std::min<DWORD>(left, 2000));
        } catch (const TFailure&) {
            if (::GetTickCount64() >= deadline) {
                throw TFailure("nothing came within " + std::to_string(Patience / 1000) + " s: " + what +
                               " on the clipboard");
            }
        }
    }
}

// What the clipboard may hold here: a line of the list, or a box as
// Ctrl+C copies it, dashes first.
bool IsLine(const std::wstring& text)
{
    return text.find(L'\n') == std::wstring::npos && text.find(L".ad\u00F3n: ") == 1;
}

bool IsBox(const std::wstring& text)
{
    return text.starts_with(L"---");
}

// The lines of a text, without line ends.
std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Text(const std::vector<std::wstring>& lines)
{
    std::string text = "[";
    for (const std::wstring& line : lines) {
        text += (text.size() > 1 ? ", \"" : "\"") + Utf8(line) + "\"";
    }
    return text + "]";
}

// ----------------------------------------------------------- screenshots

std::wstring ShotFolder;

// A picture of the whole screen as a BMP file, when asked for.
void Shot(const std::wstring& name)
{
    if (ShotFolder.empty()) {
        return;
    }
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    ::SelectObject(memory, previous);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<char> pixels(row * static_cast<std::size_t>(height));
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
                DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(std::filesystem::path(ShotFolder + L"\\" + name + L".bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    Say("picture " + Utf8(name) + ".bmp");
}

// Lets a window of the program draw what it has been given before a
// picture is taken: its thread answers only once the messages before are
// handled, and the painting comes soon after.
void Settle(HWND window)
{
    if (ShotFolder.empty()) {
        return;
    }
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    const ULONGLONG until = ::GetTickCount64() + 500;
    while (::GetTickCount64() < until) {
        Pump();
        ::Sleep(20);
    }
}

// --------------------------------------------------------- the program

// The window's design at 96 dpi: the outer rectangle, and the controls'
// places in its inside.
constexpr TRect Designed{185, 105, 840, 118};
constexpr TRect Button1{56, 8, 113, 25};
constexpr TRect SpinEdit1{16, 40, 73, 22};
constexpr TRect Button2{184, 40, 75, 25};
constexpr TRect ListBox1{264, 8, 105, 65};

struct TSettings {
    std::wstring Program;
    std::wstring Fixtures;
    int Scale = 1;  // device pixels per designed one
};

TSettings Settings;

TRect Scaled(const TRect& rect)
{
    const int scale = Settings.Scale;
    return {rect.Left * scale, rect.Top * scale, rect.Width * scale, rect.Height * scale};
}

// Whether the window's rectangle is the designed one, in device pixels.
// Above 96 dpi Qt places the window's inside on whole pixels of its own, so
// that a frame an odd number of device pixels wide puts the edges up to a
// pixel off.
bool AsDesigned(const TRect& rect)
{
    const TRect designed = Scaled(Designed);
    const LONG slack = Settings.Scale - 1;
    const auto within = [slack](LONG a, LONG b) { return a - b <= slack && b - a <= slack; };
    return within(rect.Left, designed.Left) && within(rect.Top, designed.Top) &&
        within(rect.Left + rect.Width, designed.Left + designed.Width) &&
        within(rect.Top + rect.Height, designed.Top + designed.Height);
}

std::string NotAsDesigned(const std::string& what, const TRect& rect)
{
    return what + " is " + Text(rect) + ", not " + Text(Scaled(Designed));
}

// The folder the program is started from, with the executable in it: a
// name with blanks and accented letters, as a user's folders have.
class TFolder {
public:
    TFolder()
    {
        wchar_t temporary[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temporary);
        path_ = std::wstring(temporary) + L"M\u0171sor pr\u00F3ba " + std::to_wstring(::GetCurrentProcessId());
        Clear();
        if (!::CreateDirectoryW(path_.c_str(), nullptr)) {
            throw TFailure("cannot make the folder " + Utf8(path_));
        }
    }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;
    ~TFolder() { Clear(); }

    const std::wstring& Path() const noexcept { return path_; }
    std::wstring File(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }

    // Puts the executable in the folder under that name.
    std::wstring Executable(std::wstring_view name) const
    {
        const std::wstring target = File(name);
        if (!::CopyFileW(Settings.Program.c_str(), target.c_str(), FALSE)) {
            throw TFailure("cannot copy the program to " + Utf8(target));
        }
        return target;
    }

    // The names in the folder, sorted.
    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileW(File(L"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return names;
        }
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(name);
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }

    // musor.txt as a copy of the fixture, or none for an empty name.
    void Schedule(std::wstring_view fixture) const
    {
        const std::wstring schedule = File(L"musor.txt");
        ::DeleteFileW(schedule.c_str());
        ::RemoveDirectoryW(schedule.c_str());
        if (!fixture.empty() &&
            !::CopyFileW((Settings.Fixtures + L"\\" + std::wstring(fixture)).c_str(), schedule.c_str(), FALSE)) {
            throw TFailure("cannot copy the fixture " + Utf8(fixture));
        }
    }

private:
    void Clear() const
    {
        for (const wchar_t* name : {L"musor.txt", L"musor.exe", L"PROGRAM.EXE"}) {
            ::DeleteFileW(File(name).c_str());
        }
        ::RemoveDirectoryW(File(L"musor.txt").c_str());
        ::RemoveDirectoryW(path_.c_str());
    }

    std::wstring path_;
};

// The program, started from the folder with the show command given (as the
// shell's start /max and start /min hand on 3 and 7), or the one Explorer
// gives, normal.
class TMusor {
public:
    TMusor(const std::wstring& executable, const std::wstring& folder, WORD showCommand)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = showCommand;
        std::wstring commandLine = L"\"" + executable + L"\"";
        if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.c_str(), &startup, &process_)) {
            throw TFailure("cannot start " + Utf8(executable) + ": error " + std::to_string(::GetLastError()));
        }
        main_ = WaitFor("the window \"Form1\"", [this]() -> HWND {
            for (HWND window : WindowsOf(process_.dwProcessId)) {
                if (Caption(window) == L"Form1") {
                    return window;
                }
            }
            return nullptr;
        });
        // Started, it has handled what came first and waits for input.
        ::WaitForInputIdle(process_.hProcess, Patience);
    }
    TMusor(const TMusor&) = delete;
    TMusor& operator=(const TMusor&) = delete;
    ~TMusor()
    {
        if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.hProcess, 99);
        }
        ::CloseHandle(process_.hThread);
        ::CloseHandle(process_.hProcess);
    }

    HWND Main() const noexcept { return main_; }

    // A point of the window's inside, given in designed pixels, on the
    // screen.
    POINT At(LONG x, LONG y) const
    {
        POINT point{x * Settings.Scale, y * Settings.Scale};
        ::ClientToScreen(main_, &point);
        return point;
    }
    POINT Centre(const TRect& control) const
    {
        return At(control.Left + control.Width / 2, control.Top + control.Height / 2);
    }

    // The box the program has open over its window.
    HWND WaitForBox(const std::string& step, DWORD limit = Patience) const
    {
        return WaitFor(
            step + ": a box over the window",
            [this]() -> HWND {
                for (HWND window : WindowsOf(process_.dwProcessId)) {
                    if (window != main_) {
                        return window;
                    }
                }
                return nullptr;
            },
            limit);
    }

    void WaitUntilNoBox(const std::string& step) const
    {
        WaitFor(step + ": the box closed", [this] { return WindowsOf(process_.dwProcessId).size() == 1; });
    }

    void WaitForFocus(HWND window, const std::string& what) const
    {
        WaitFor(what + " has the focus", [window] { return ::GetForegroundWindow() == window; });
    }

    // Brings the window to the front as a person does, by clicking a bare
    // spot of it when it is not there, and waits until it has stayed there
    // a moment: under Wine 10, a hidden window that Qt 6.8's style makes
    // to draw an item view with takes the focus as the list is redrawn.
    void Front() const
    {
        constexpr ULONGLONG Steady = 200;  // ms
        const ULONGLONG deadline = ::GetTickCount64() + Patience;
        ULONGLONG since = ::GetTickCount64();
        for (;;) {
            const ULONGLONG now = ::GetTickCount64();
            if (::GetForegroundWindow() != main_) {
                if (now >= deadline) {
                    throw TFailure("the window does not come to the front");
                }
                ::SetForegroundWindow(main_);
                since = now;
            } else if (now - since >= Steady) {
                return;
            }
            Pump();
            ::Sleep(20);
        }
    }

    // Clicks at the point once the window is in front.
    void ClickInFront(POINT at) const
    {
        Front();
        Click(at);
    }

    // Closes the window as its frame's close button does, and gives the
    // program's exit status.
    DWORD Close() const
    {
        ::PostMessageW(main_, WM_CLOSE, 0, 0);
        WaitFor("the program to end", [this] { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; });
        DWORD status = 0;
        ::GetExitCodeProcess(process_.hProcess, &status);
        return status;
    }

    // The list's lines, read one by one: each reached from the first
    // (Ctrl+Home) with Down, and copied with Ctrl+C.
    std::vector<std::wstring> ListLines(std::size_t expected) const
    {
        const POINT list = At(ListBox1.Left + ListBox1.Width / 2, ListBox1.Top + 4);
        Front();
        std::vector<std::wstring> lines;
        for (std::size_t index = 0; index < expected + 1; ++index) {
            const auto reach = [list, index] {
                Click(list);
                Press(VK_HOME, true);
                for (std::size_t down = 0; down < index; ++down) {
                    Press(VK_DOWN);
                }
            };
            std::wstring line = Copied("line " + std::to_string(index + 1) + " of the list", reach, IsLine);
            // Down on the last line stays there; no two lines in a row
            // are the same, as they go round the stations.
            if (!lines.empty() && line == lines.back()) {
                break;
            }
            lines.push_back(line);
        }
        return lines;
    }

    // The counter's text, selected whole and copied.
    std::wstring Counter() const
    {
        const POINT counter = At(SpinEdit1.Left + 12, SpinEdit1.Top + SpinEdit1.Height / 2);
        Front();
        return Copied(
            "the counter",
            [counter] {
                Click(counter);
                Press('A', true);
            },
            [](const std::wstring& text) { return !IsLine(text) && !IsBox(text); });
    }

private:
    PROCESS_INFORMATION process_{};
    HWND main_ = nullptr;
};

// A box: its caption, its text and its buttons, as Ctrl+C copies a Windows
// message box (caption, text and buttons between lines of dashes).
struct TBoxSeen {
    std::vector<std::wstring> Parts;
    bool WindowDisabled = false;
    bool OwnedByTheWindow = false;
    bool Centred = false;
};

// Presses at the point, waits for the box it opens, looks at it and answers
// it with Enter, its default button OK.
//
// Under Wine 10 a click now and then goes by the program, more often on a
// loaded machine. Each load ends in a box, which comes within moments of
// the click and disables the window, so a click that brought none in that
// time is done again: one that took late finds the window disabled.
TBoxSeen OpenBox(const TMusor& musor, POINT at, const std::string& step, const std::wstring& shot = {})
{
    constexpr DWORD Moment = 3000;  // ms
    const ULONGLONG deadline = ::GetTickCount64() + Patience;
    HWND box = nullptr;
    while (box == nullptr) {
        musor.ClickInFront(at);
        try {
            box = musor.WaitForBox(step, Moment);
        } catch (const TFailure&) {
            if (::GetTickCount64() >= deadline) {
                throw;
            }
        }
    }
    musor.WaitForFocus(box, step + ": the box");
    TBoxSeen seen;
    seen.WindowDisabled = !::IsWindowEnabled(musor.Main());
    seen.OwnedByTheWindow = ::GetWindow(box, GW_OWNER) == musor.Main();
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const TRect place = OuterRect(box);
    const LONG dx = (place.Left + place.Width / 2) - (work.left + work.right) / 2;
    const LONG dy = (place.Top + place.Height / 2) - (work.top + work.bottom) / 2;
    seen.Centred = dx >= -8 && dx <= 8 && dy >= -8 && dy <= 8;
    if (!shot.empty()) {
        Settle(box);
        Shot(shot);
    }
    for (const std::wstring& line : Lines(Copied(step + ": the box's text", {}, IsBox))) {
        if (!line.empty() && line.find_first_not_of(L'-') != std::wstring::npos) {
            const std::size_t end = line.find_last_not_of(L' ');
            seen.Parts.push_back(line.substr(0, end + 1));
        }
    }
    Press(VK_RETURN);
    musor.WaitUntilNoBox(step);
    // A click on a window that is not yet enabled again would be lost.
    WaitFor(step + ": the window enabled again", [&musor] { return ::IsWindowEnabled(musor.Main()) != FALSE; });
    musor.WaitForFocus(musor.Main(), step + ": the window, once the box is closed,");
    return seen;
}

void ExpectBox(const TBoxSeen& seen, const std::wstring& caption, const std::wstring& text, const std::string& step)
{
    const std::vector<std::wstring> expected{caption, text, L"OK"};
    Expect(seen.Parts == expected, step + ": the box shows " + Text(seen.Parts) + ", not " + Text(expected));
    Expect(seen.WindowDisabled, step + ": the window is enabled while the box is open");
    Expect(seen.OwnedByTheWindow, step + ": the box is not owned by the window");
    Expect(seen.Centred, step + ": the box is not in the middle of the screen");
}

// Presses Kilistázás at the point and reads the list. A press that went
// by the program (see OpenBox) leaves the list as it was, before a reading
// that takes seconds: it is done again, a few times at most.
void ExpectTally(const TMusor& musor, POINT at, const std::vector<std::wstring>& before,
                 const std::vector<std::wstring>& lines, const std::string& step)
{
    constexpr int Attempts = 3;
    std::vector<std::wstring> read;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        musor.ClickInFront(at);
        try {
            read = musor.ListLines(lines.size());
        } catch (const TFailure&) {
            // An empty list has no line to copy: the press went by.
            if (!before.empty() || attempt == Attempts) {
                throw;
            }
            read.clear();
        }
        if (read != before) {
            break;
        }
    }
    Expect(read == lines, step + ": the list reads " + Text(read) + ", not " + Text(lines));
}

void ExpectCounter(const TMusor& musor, const std::wstring& counter, const std::string& step)
{
    const std::wstring read = musor.Counter();
    Expect(read == counter, step + ": the counter shows \"" + Utf8(read) + "\", not \"" + Utf8(counter) + "\"");
}

std::vector<std::wstring> Tally(int station1, int station2, int station3)
{
    return {L"1.ad\u00F3n: " + std::to_wstring(station1), L"2.ad\u00F3n: " + std::to_wstring(station2),
            L"3.ad\u00F3n: " + std::to_wstring(station3)};
}

std::vector<std::wstring> Joined(std::initializer_list<std::vector<std::wstring>> parts)
{
    std::vector<std::wstring> joined;
    for (const auto& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// Holds a file open for writing as another program would, sharing reading
// and writing, for as long as it lives.
class THeldForWriting {
public:
    explicit THeldForWriting(const std::wstring& path)
        : handle_(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (handle_ == INVALID_HANDLE_VALUE) {
            throw TFailure("cannot hold " + Utf8(path) + " open: error " + std::to_string(::GetLastError()));
        }
    }
    THeldForWriting(const THeldForWriting&) = delete;
    THeldForWriting& operator=(const THeldForWriting&) = delete;
    ~THeldForWriting() { ::CloseHandle(handle_); }

private:
    HANDLE handle_;
};

// ------------------------------------------------------------ scenarios

void Normal()
{
    const TFolder folder;
    const TMusor musor(folder.Executable(L"musor.exe"), folder.Path(), SW_SHOWNORMAL);
    const HWND main = musor.Main();
    Expect(AsDesigned(OuterRect(main)), NotAsDesigned("the window's rectangle", OuterRect(main)));
    Expect(!::IsZoomed(main) && !::IsIconic(main), "the window is not opened normal");
    Expect(::IsWindowEnabled(main) != FALSE, "the window is disabled");
    musor.WaitForFocus(main, "the window");
    Settle(main);
    Shot(L"window");

    // Each control where it was designed: pressed near its corners.
    std::vector<std::wstring> lines = Tally(0, 0, 0);
    ExpectTally(musor, musor.At(Button2.Left + 3, Button2.Top + 3), {}, lines, "before any load");

    folder.Schedule(L"four_entries.txt");
    ExpectBox(OpenBox(musor, musor.At(Button1.Left + 3, Button1.Top + 3), "all read", L"outcome"), L"musor",
              L"V\u00E9gig beolvastam!", "all read");
    ExpectCounter(musor, L"4", "all read");
    const std::vector<std::wstring> loaded = Joined({lines, Tally(2, 1, 1)});
    ExpectTally(musor, musor.At(Button2.Left + Button2.Width - 4, Button2.Top + Button2.Height - 4), lines, loaded,
                "after the load");
    lines = loaded;

    folder.Schedule(L"three_of_five.txt");
    ExpectBox(
        OpenBox(musor, musor.At(Button1.Left + Button1.Width - 4, Button1.Top + Button1.Height - 4), "file ends early"),
        L"musor", L"Hiba t\u00F6rt\u00E9nt!", "file ends early");
    ExpectCounter(musor, L"3", "file ends early");

    // What Windows answers is shown by the error box, and the window goes
    // on working.
    folder.Schedule(L"");
    ExpectBox(OpenBox(musor, musor.Centre(Button1), "no file", L"error"), L"musor", L"File not found.", "no file");
    ::CreateDirectoryW(folder.File(L"musor.txt").c_str(), nullptr);
    ExpectBox(OpenBox(musor, musor.Centre(Button1), "a folder"), L"musor", L"File access denied.", "a folder");
    folder.Schedule(L"four_entries.txt");
    {
        const THeldForWriting held(folder.File(L"musor.txt"));
        ExpectBox(OpenBox(musor, musor.Centre(Button1), "held open for writing"), L"musor", L"I/O error 32.",
                  "held open for writing");
    }
    ExpectCounter(musor, L"3", "after the errors");
    ExpectTally(musor, musor.Centre(Button2), lines, Joined({lines, Tally(0, 2, 1)}), "after the errors");

    const DWORD status = musor.Close();
    Expect(status == 0, "closed, the program ended with status " + std::to_string(status));
    // It reads musor.txt and writes nothing beside it.
    const std::vector<std::wstring> names{L"musor.exe", L"musor.txt"};
    Expect(folder.Names() == names, "the folder holds " + Text(folder.Names()) + ", not " + Text(names));
}

// Started maximised or minimised; restored, as its frame's button or the
// taskbar does it, it stands where designed.
void Started(WORD showCommand)
{
    const TFolder folder;
    const bool minimised = showCommand == SW_SHOWMINNOACTIVE;
    if (minimised) {
        ::SetForegroundWindow(Witness);
        WaitFor("our own window has the focus", [] { return ::GetForegroundWindow() == Witness; });
    }
    const TMusor musor(folder.Executable(L"musor.exe"), folder.Path(), showCommand);
    const HWND main = musor.Main();
    const std::string how = minimised ? "started minimised" : "started maximised";
    if (minimised) {
        Expect(::IsIconic(main) != FALSE, how + ": the window is not minimised");
        Expect(::GetForegroundWindow() == Witness, how + ": the window took the focus");
    } else {
        Expect(::IsZoomed(main) != FALSE, how + ": the window is not maximised");
        musor.WaitForFocus(main, how + ": the window");
    }
    ::PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    WaitFor(how + ": the window restored", [main] { return !::IsIconic(main) && !::IsZoomed(main); });
    musor.WaitForFocus(main, how + ": the restored window");
    // Wine may tell the restored state a moment before the window has its
    // restored rectangle.
    try {
        WaitFor(how + ": the restored rectangle", [main] { return AsDesigned(OuterRect(main)); }, 5000);
    } catch (const TFailure&) {
        // told below, with the rectangle it has
    }
    Expect(AsDesigned(OuterRect(main)), NotAsDesigned(how + ": restored, the window's rectangle", OuterRect(main)));
    const DWORD status = musor.Close();
    Expect(status == 0, how + ": closed, the program ended with status " + std::to_string(status));
}

// Copied under another name, its boxes take that name as their caption.
void Renamed()
{
    const TFolder folder;
    const TMusor musor(folder.Executable(L"PROGRAM.EXE"), folder.Path(), SW_SHOWNORMAL);
    folder.Schedule(L"");
    ExpectBox(OpenBox(musor, musor.Centre(Button1), "as PROGRAM.EXE"), L"Program", L"File not found.",
              "as PROGRAM.EXE");
    const DWORD status = musor.Close();
    Expect(status == 0, "as PROGRAM.EXE: closed, the program ended with status " + std::to_string(status));
}

// The executable's resources, as Explorer reads them from the file.
void Resources()
{
    const HMODULE file =
        ::LoadLibraryExW(Settings.Program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (file == nullptr) {
        throw TFailure("cannot read the resources of " + Utf8(Settings.Program));
    }
    const auto resource = [file](const wchar_t* name, const wchar_t* type) -> std::string_view {
        HRSRC found = ::FindResourceW(file, name, type);
        HGLOBAL loaded = found != nullptr ? ::LoadResource(file, found) : nullptr;
        const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
        return data != nullptr ? std::string_view(static_cast<const char*>(data), ::SizeofResource(file, found))
                               : std::string_view();
    };

    // The icon group: a count at byte 4, then 14 bytes an icon, its width
    // first (0 for 256).
    const std::string_view group = resource(L"IDI_ICON1", MAKEINTRESOURCEW(14));
    std::vector<int> sizes;
    if (group.size() >= 6) {
        const auto count = static_cast<std::size_t>(static_cast<unsigned char>(group[4]));
        for (std::size_t icon = 0; icon < count && 6 + icon * 14 < group.size(); ++icon) {
            const int width = static_cast<unsigned char>(group[6 + icon * 14]);
            sizes.push_back(width == 0 ? 256 : width);
        }
    }
    Expect(sizes == std::vector<int>{16, 32, 48, 256},
           "the executable's icon has " + std::to_string(sizes.size()) + " pictures, not 16, 32, 48 and 256 pixels");

    const std::string_view manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    Expect(manifest.find("<dpiAwareness") != std::string_view::npos &&
               manifest.find("PerMonitorV2") != std::string_view::npos,
           "the manifest does not ask for each screen's own density");
    Expect(manifest.find("asInvoker") != std::string_view::npos, "the manifest does not run it as its user");
    Expect(manifest.find("activeCodePage") == std::string_view::npos, "the manifest changes the code page");
    ::FreeLibrary(file);

    DWORD ignored = 0;
    std::vector<char> version(::GetFileVersionInfoSizeW(Settings.Program.c_str(), &ignored));
    if (version.empty() ||
        !::GetFileVersionInfoW(Settings.Program.c_str(), 0, static_cast<DWORD>(version.size()), version.data())) {
        throw TFailure("the executable has no version resource");
    }
    const auto value = [&version](const wchar_t* name) {
        void* text = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!::VerQueryValueW(version.data(), path.c_str(), &text, &length) || length == 0) {
            return std::wstring();
        }
        return std::wstring(static_cast<const wchar_t*>(text));
    };
    Expect(value(L"ProductName") == L"musor", "the product is \"" + Utf8(value(L"ProductName")) + "\"");
    Expect(value(L"ProductVersion") == L"" MUSOR_VERSION,
           "the product's version is \"" + Utf8(value(L"ProductVersion")) + "\"");
    Expect(value(L"FileDescription") == L"M\u0171sor",
           "the file's description is \"" + Utf8(value(L"FileDescription")) + "\"");
    Expect(value(L"LegalCopyright").find(L"MIT") != std::wstring::npos,
           "the copyright \"" + Utf8(value(L"LegalCopyright")) + "\" names no licence");
}

const std::map<std::wstring, std::function<void()>> Scenarios{
    {L"resources", Resources},
    {L"normal", Normal},
    {L"maximised", [] { Started(SW_SHOWMAXIMIZED); }},
    {L"minimised", [] { Started(SW_SHOWMINNOACTIVE); }},
    {L"renamed", Renamed},
};

HWND MakeWitness()
{
    WNDCLASSW type{};
    type.lpfnWndProc = ::DefWindowProcW;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"drive_musor";
    ::RegisterClassW(&type);
    // A speck in the screen's corner, out of the pictures' way.
    HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"drive_musor", L"drive_musor", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1,
                                    nullptr, nullptr, type.hInstance, nullptr);
    if (window == nullptr) {
        throw TFailure("cannot make a window of our own");
    }
    return window;
}

int Usage()
{
    std::fputs("usage: drive_musor.exe --program MUSOR.EXE --fixtures FOLDER --dpi 96|192 [--shots FOLDER] "
               "resources|normal|maximised|minimised|renamed...\n",
               stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t* argv[])
{
    std::vector<std::wstring> scenarios;
    int dpi = 0;
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        const bool valued = index + 1 < argc;
        if (argument == L"--program" && valued) {
            Settings.Program = argv[++index];
        } else if (argument == L"--fixtures" && valued) {
            Settings.Fixtures = argv[++index];
        } else if (argument == L"--dpi" && valued) {
            dpi = std::wcstol(argv[++index], nullptr, 10);
        } else if (argument == L"--shots" && valued) {
            ShotFolder = argv[++index];
        } else if (Scenarios.contains(argument)) {
            scenarios.push_back(argument);
        } else {
            return Usage();
        }
    }
    if (Settings.Program.empty() || Settings.Fixtures.empty() || (dpi != 96 && dpi != 192) || scenarios.empty()) {
        return Usage();
    }
    Settings.Scale = dpi / 96;

    // In device pixels, as the program counts them.
    ::SetProcessDPIAware();
    try {
        const UINT screenDpi = ::GetDpiForSystem();
        if (screenDpi != static_cast<UINT>(dpi)) {
            throw TFailure("the screen is at " + std::to_string(screenDpi) + " dpi, not " + std::to_string(dpi));
        }
        Witness = MakeWitness();
        for (const std::wstring& scenario : scenarios) {
            Say(Utf8(scenario) + " at " + std::to_string(dpi) + " dpi");
            Scenarios.at(scenario)();
        }
    } catch (const TFailure& failure) {
        ++Failures;
        Say(std::string("FAIL: ") + failure.what());
    }
    Say(Failures == 0 ? "all checks passed" : std::to_string(Failures) + " check(s) failed");
    return Failures == 0 ? 0 : 1;
}
