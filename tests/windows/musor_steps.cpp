/*
 * Drives a running program through its window with real clicks and keys, reads what it shows back
 * through the clipboard, and compares that with what is expected. TFolder sets up a scratch folder
 * with a copy of the program and its input; TMusor starts that copy and finds its window; OpenBox
 * and the Expect functions work on it from there. A wrong result is counted and the run goes on,
 * while a step that cannot be done throws TFailure. Settings must be filled in and Witness made
 * before a TMusor is used. A TFolder must outlive the TMusor started from it, as Windows does not
 * delete a running executable.
 */
#include "musor_steps.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace drive_musor {

using test_win32::Press;
using test_win32::TFailure;
using test_win32::Utf8;
using test_win32::WaitFor;

namespace {

// Raised by Expect alone; wmain turns a count other than zero into exit status 1.
int FailedChecks = 0;

// A RECT's right and bottom lie just outside it, so the plain difference is the size: left 100 and
// right 420 give a width of 320.
TRect FromRect(const RECT& rect)
{
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// From design units, which are pixels at 96 dpi, to device pixels: at 192 dpi the scale is 2, so
// 10,20 sized 75x25 becomes 20,40 sized 150x50.
TRect Scaled(const TRect& rect)
{
    const int scale = Settings.Scale;
    return {rect.Left * scale, rect.Top * scale, rect.Width * scale, rect.Height * scale};
}

// What the clipboard may hold here: a line of the list, or a box as
// Ctrl+C copies it, dashes first.
bool IsLine(const std::wstring& text)
{
    // The match must be at index 1, so exactly one character stands before the dot: "1.adón: 2"
    // fits, "10.adón: 2" does not.
    return text.find(L'\n') == std::wstring::npos && text.find(L".ad\u00F3n: ") == 1;
}

bool IsBox(const std::wstring& text)
{
    return text.starts_with(L"---");
}

// The text that Ctrl+C puts on the clipboard from the focused control,
// after the clicks and keys that reach that control: a text that does not
// fit came from another one.
std::wstring Copied(const std::string& what, const std::function<void()>& before,
                    const std::function<bool(const std::wstring&)>& fits)
{
    // Emptied first, so that a text found later was put there by this Ctrl+C and is not left from
    // an earlier step.
    test_win32::ClearClipboard(Witness);
    try {
        if (before) {
            before();
        }
        Press({VK_CONTROL, 'C'});
    } catch (const TFailure& failure) {
        // Thrown again with the name of the text being read, as the inner message knows just its
        // own wait.
        throw TFailure(what + ": " + failure.what());
    }
    // The other program fills the clipboard in its own time after the keys are sent, so the text
    // is waited for, not read at once.
    const std::wstring text = *WaitFor(what + " on the clipboard", [] { return test_win32::ClipboardText(Witness); });
    if (!fits(text)) {
        throw TFailure(what + ": Ctrl+C copied \"" + Utf8(text) + "\"");
    }
    return text;
}

// The folder becomes the program's working directory. The caller owns the process handle returned;
// the thread's handle is closed here.
PROCESS_INFORMATION Start(const std::wstring& executable, const std::wstring& folder, WORD showCommand)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag Windows ignores wShowWindow, and the maximised and minimised scenarios
    // would start like the normal one.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand;
    // Quoted because the path has blanks, which would otherwise end the program's name early. It
    // is a variable of its own because CreateProcessW may write into the command line it is given.
    std::wstring commandLine = L"\"" + executable + L"\"";
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                          &startup, &started)) {
        throw test_win32::WindowsError("cannot start " + Utf8(executable));
    }
    ::CloseHandle(started.hThread);
    return started;
}

}  // namespace

// ---------------------------------------------------------------- reporting

void Say(const std::string& line)
{
    std::fputs(("drive_musor: " + line + "\n").c_str(), stdout);
    // Flushed line by line, so that the log is complete up to the last step even if the run is cut
    // off.
    std::fflush(stdout);
}

// Does not throw: the scenario goes on after a failed check, so one run can report several. Steps
// that cannot go on throw TFailure instead.
void Expect(bool holds, const std::string& what)
{
    if (!holds) {
        ++FailedChecks;
        Say("FAIL: " + what);
    }
}

int Failures()
{
    return FailedChecks;
}

std::string Text(const std::vector<std::wstring>& lines)
{
    std::string text = "[";
    for (const std::wstring& line : lines) {
        // Past the opening bracket the text is longer than 1, which tells a later line from the
        // first: a and b give ["a", "b"].
        text += (text.size() > 1 ? ", \"" : "\"") + Utf8(line) + "\"";
    }
    return text + "]";
}

// ----------------------------------------------------------------- the run

HWND MakeWitness()
{
    // DefWindowProcW is enough, as the window has nothing to do but exist, take the focus and
    // stand for this process at the clipboard.
    WNDCLASSW type{};
    type.lpfnWndProc = ::DefWindowProcW;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"drive_musor";
    ::RegisterClassW(&type);
    // A speck in the screen's corner, out of the pictures' way.
    HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"drive_musor", L"drive_musor", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1,
                                    nullptr, nullptr, type.hInstance, nullptr);
    if (window == nullptr) {
        throw test_win32::WindowsError("cannot make a window of our own");
    }
    return window;
}

// -------------------------------------------------------------- the design

std::string Text(const TRect& rect)
{
    return std::to_string(rect.Width) + "x" + std::to_string(rect.Height) + " at " + std::to_string(rect.Left) + "," +
        std::to_string(rect.Top);
}

TRect OuterRect(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return FromRect(rect);
}

// Above 96 dpi Qt places the window's inside on whole pixels of its own, so
// that a frame an odd number of device pixels wide puts the edges up to a
// pixel off.
bool AsDesigned(const TRect& rect)
{
    const TRect designed = Scaled(Designed);
    // 0 at 96 dpi, where the match must be exact, and 1 at 192 dpi.
    const LONG slack = Settings.Scale - 1;
    const auto within = [slack](LONG a, LONG b) { return a - b <= slack && b - a <= slack; };
    // The four edges are compared, not the size: with both edges a pixel off in opposite
    // directions the width differs by 2 and still passes.
    return within(rect.Left, designed.Left) && within(rect.Top, designed.Top) &&
        within(rect.Left + rect.Width, designed.Left + designed.Width) &&
        within(rect.Top + rect.Height, designed.Top + designed.Height);
}

std::string NotAsDesigned(const std::string& what, const TRect& rect)
{
    return what + " is " + Text(rect) + ", not " + Text(Scaled(Designed));
}

void Shot(const std::wstring& name)
{
    if (Settings.Shots.empty()) {
        return;
    }
    // Device pixels, since wmain has made the process DPI aware; otherwise Windows could report a
    // scaled size.
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    // Kept to be put back after the copy: GetDIBits needs a bitmap that is not selected into a
    // device context.
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    ::SelectObject(memory, previous);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A positive height asks for the rows bottom first, the usual order in a BMP file, so the
    // pixels can be written as they come.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Rows of a BMP are padded to a multiple of 4 bytes: 1366 pixels take 4098 bytes, and (4098 +
    // 3) / 4 * 4 makes 4100.
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<char> pixels(row * static_cast<std::size_t>(height));
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
                DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // The pixels follow both headers directly, 14 + 40 = 54 bytes in, as 24-bit pictures need no
    // colour table.
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(std::filesystem::path(Settings.Shots + L"\\" + name + L".bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    Say("picture " + Utf8(name) + ".bmp");
}

// The window's thread answers only once the messages before are handled,
// and the painting comes soon after.
void Settle(HWND window)
{
    // The wait serves the pictures alone, so a run without them skips it.
    if (Settings.Shots.empty()) {
        return;
    }
    // The answer is not looked at: a window that hangs or takes over 5 seconds costs a poor
    // picture, not the scenario.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    const ULONGLONG until = ::GetTickCount64() + 500;
    while (::GetTickCount64() < until) {
        // This thread owns the Witness window, so messages are pumped in short turns in place of
        // one long sleep.
        test_win32::Pump();
        ::Sleep(20);
    }
}

void WaitForKeyboard(HWND window, const std::string& what)
{
    try {
        WaitFor(what + " has the keyboard", [window] { return test_win32::HasKeyboard(window); });
    } catch (const TFailure& failure) {
        // Names the window in front at the time of the failure, which is often the one that took
        // the keyboard.
        throw TFailure(std::string(failure.what()) + "; in front is " + test_win32::Describe(::GetForegroundWindow()));
    }
}

// ------------------------------------------------------------- the program

TFolder::TFolder()
{
    wchar_t temporary[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temporary);
    // GetTempPathW ends its path with a backslash, so the name is added directly. The process id
    // keeps runs at the same time apart.
    path_ = std::wstring(temporary) + L"M\u0171sor pr\u00F3ba " + std::to_wstring(::GetCurrentProcessId());
    // Process ids are used again, so a folder left by an ended run may bear this name and would
    // make CreateDirectoryW fail.
    Clear();
    if (!::CreateDirectoryW(path_.c_str(), nullptr)) {
        throw test_win32::WindowsError("cannot make the folder " + Utf8(path_));
    }
}

TFolder::~TFolder()
{
    Clear();
}

std::wstring TFolder::File(std::wstring_view name) const
{
    return path_ + L"\\" + std::wstring(name);
}

std::wstring TFolder::Executable(std::wstring_view name) const
{
    const std::wstring target = File(name);
    if (!::CopyFileW(Settings.Program.c_str(), target.c_str(), FALSE)) {
        throw test_win32::WindowsError("cannot copy the program to " + Utf8(target));
    }
    return target;
}

// Sorted, so that the result can be compared with a fixed list whatever order the file system
// gives. A folder that cannot be searched gives an empty list.
std::vector<std::wstring> TFolder::Names() const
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

// Replaces musor.txt by the named fixture; an empty name leaves the folder without one.
void TFolder::Schedule(std::wstring_view fixture) const
{
    // A scenario may have made a folder of this name, which DeleteFileW does not remove, so both
    // kinds of removal are tried. The one that does not apply fails without harm.
    const std::wstring schedule = File(L"musor.txt");
    ::DeleteFileW(schedule.c_str());
    ::RemoveDirectoryW(schedule.c_str());
    if (!fixture.empty() &&
        !::CopyFileW((Settings.Fixtures + L"\\" + std::wstring(fixture)).c_str(), schedule.c_str(), FALSE)) {
        throw test_win32::WindowsError("cannot copy the fixture " + Utf8(fixture));
    }
}

// Removes just the names the scenarios put there. RemoveDirectoryW refuses a folder that is not
// empty, so anything unexpected stays on disk, and the folder with it.
void TFolder::Clear() const
{
    for (const wchar_t* name : {L"musor.txt", L"musor.exe", L"PROGRAM.EXE"}) {
        ::DeleteFileW(File(name).c_str());
    }
    ::RemoveDirectoryW(File(L"musor.txt").c_str());
    ::RemoveDirectoryW(path_.c_str());
}

TMusor::TMusor(const std::wstring& executable, const std::wstring& folder, WORD showCommand)
    : TMusor(Start(executable, folder, showCommand))
{}

// The handle goes into process_ before the wait begins, so a wait that throws still runs that
// member's destructor.
TMusor::TMusor(const PROCESS_INFORMATION& started) : process_(started.hProcess), id_(started.dwProcessId)
{
    test_win32::GiveKeyboard("the start", [this] {
        main_ = WaitFor("the window \"Form1\"", [this]() -> HWND {
            for (HWND window : test_win32::WindowsOf(id_)) {
                if (test_win32::Caption(window) == L"Form1") {
                    return window;
                }
            }
            return nullptr;
        });
        // Started, it has handled what came first and waits for input.
        ::WaitForInputIdle(process_.Handle(), test_win32::Patience);
    });
}

POINT TMusor::At(LONG x, LONG y) const
{
    // Scaled before the conversion, as ClientToScreen adds an origin in device pixels: at 192 dpi,
    // 10,20 in a window whose inside starts at 100,50 gives 120,90.
    POINT point{x * Settings.Scale, y * Settings.Scale};
    ::ClientToScreen(main_, &point);
    return point;
}

POINT TMusor::Centre(const TRect& control) const
{
    return At(control.Left + control.Width / 2, control.Top + control.Height / 2);
}

void TMusor::WaitUntilReady(const std::string& step) const
{
    // Boxes first: while one is open the window is disabled and cannot have the keyboard.
    WaitUntilNoBox(step);
    WaitForKeyboard(main_, step + ": the window");
}

void TMusor::WaitUntilClickable(POINT at, const std::string& step) const
{
    WaitUntilReady(step);
    // WindowFromPoint may give a child window, so its top-level window is compared. Anything else
    // lying over the point would get the click instead.
    WaitFor(step + ": the window under the pointer's place",
            [this, at] { return ::GetAncestor(::WindowFromPoint(at), GA_ROOT) == main_; });
}

// The pointer may come into the window from outside it, which makes X tell
// Wine the keyboard's state as a focus does.
void TMusor::Click(POINT at, const std::string& step) const
{
    WaitUntilClickable(at, step);
    test_win32::GiveKeyboard(step + ": the click", [at] { test_win32::Click(at); });
}

HWND TMusor::WaitForBox(const std::string& step) const
{
    return WaitFor(step + ": a box over the window", [this]() -> HWND {
        for (HWND window : test_win32::WindowsOf(id_)) {
            if (window != main_) {
                return window;
            }
        }
        return nullptr;
    });
}

void TMusor::WaitUntilNoBox(const std::string& step) const
{
    // Exactly one, the main window: with none at all the wait goes on until its limit.
    WaitFor(step + ": no box over the window", [this] { return test_win32::WindowsOf(id_).size() == 1; });
}

// A click gives the list the keyboard; each line is current in turn, and
// Ctrl+C copies the current one.
std::vector<std::wstring> TMusor::ListLines(std::size_t expected) const
{
    const POINT list = At(ListBox1.Left + ListBox1.Width / 2, ListBox1.Top + 4);
    std::vector<std::wstring> lines;
    lines.push_back(Copied(
        "line 1 of the list",
        [this, list] {
            Click(list, "the list");
            Press({VK_CONTROL, VK_HOME});
        },
        IsLine));
    // Reads up to one line more than expected, so that a list that is too long shows up as well:
    // with 3 expected, a fourth line is tried, and in a list of 3 it repeats the third and ends
    // the loop.
    while (lines.size() < expected + 1) {
        const std::wstring line =
            Copied("line " + std::to_string(lines.size() + 1) + " of the list", [] { Press({VK_DOWN}); }, IsLine);
        // Down on the last line stays there; no two lines in a row are the
        // same, as they go round the stations.
        if (line == lines.back()) {
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

std::wstring TMusor::Counter() const
{
    const POINT counter = At(SpinEdit1.Left + 12, SpinEdit1.Top + SpinEdit1.Height / 2);
    // A counter's text has no fixed form to check, so what is refused is text that must have come
    // from the list or from a box.
    return Copied(
        "the counter",
        [this, counter] {
            Click(counter, "the counter");
            // Ctrl+C in an edit field copies just the selection, so the whole number is selected
            // first.
            Press({VK_CONTROL, 'A'});
        },
        [](const std::wstring& text) { return !IsLine(text) && !IsBox(text); });
}

DWORD TMusor::Close() const
{
    return process_.Close(main_);
}

// Clicks the point, records how the box stands while it is open, copies its text, then closes it.
// It returns with the window enabled and holding the keyboard, ready for the next step.
TBoxSeen OpenBox(const TMusor& musor, POINT at, const std::string& step, const std::wstring& shot)
{
    HWND box = nullptr;
    musor.WaitUntilClickable(at, step);
    test_win32::GiveKeyboard(step + ": the box", [&] {
        test_win32::Click(at);
        box = musor.WaitForBox(step);
        WaitForKeyboard(box, step + ": the box");
    });
    TBoxSeen seen;
    // Read before Enter is pressed, as closing the box enables the window again.
    seen.WindowDisabled = !::IsWindowEnabled(musor.Main());
    seen.OwnedByTheWindow = ::GetWindow(box, GW_OWNER) == musor.Main();
    // The work area is the screen without the taskbar, so its middle can lie above the screen's.
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const TRect place = OuterRect(box);
    // The distance between the two middles: a box at 810 and 300 wide has its middle at 960, which
    // in a work area from 0 to 1920 gives 0. Up to 8 pixels either way pass.
    const LONG dx = (place.Left + place.Width / 2) - (work.left + work.right) / 2;
    const LONG dy = (place.Top + place.Height / 2) - (work.top + work.bottom) / 2;
    seen.Centred = dx >= -8 && dx <= 8 && dy >= -8 && dy <= 8;
    if (!shot.empty()) {
        Settle(box);
        Shot(shot);
    }
    // Nothing is pressed before the copy, as the box already has the keyboard and a click could
    // close it.
    for (const std::wstring& line : test_win32::Lines(Copied(step + ": the box's text", {}, IsBox))) {
        // Drops the blank lines and the rows of dashes between the parts, leaving caption, message
        // and button.
        if (!line.empty() && line.find_first_not_of(L'-') != std::wstring::npos) {
            // Buttons are copied with blanks after them: in "OK   " the last other character is at
            // 1, so 2 characters are kept.
            const std::size_t end = line.find_last_not_of(L' ');
            seen.Parts.push_back(line.substr(0, end + 1));
        }
    }
    test_win32::GiveKeyboard(step + ": the closed box", [&] {
        Press({VK_RETURN});
        musor.WaitUntilNoBox(step);
        WaitFor(step + ": the window enabled again", [&musor] { return ::IsWindowEnabled(musor.Main()) != FALSE; });
        WaitForKeyboard(musor.Main(), step + ": the window, once the box is closed,");
    });
    return seen;
}

void ExpectBox(const TBoxSeen& seen, const std::wstring& caption, const std::wstring& text, const std::string& step)
{
    // One part a line, in the order copied; a message of two lines or a second button would make
    // the list longer and fail.
    const std::vector<std::wstring> expected{caption, text, L"OK"};
    Expect(seen.Parts == expected, step + ": the box shows " + Text(seen.Parts) + ", not " + Text(expected));
    Expect(seen.WindowDisabled, step + ": the window is enabled while the box is open");
    Expect(seen.OwnedByTheWindow, step + ": the box is not owned by the window");
    Expect(seen.Centred, step + ": the box is not in the middle of the screen");
}

// The point is on the button that fills the list; the whole list is then read from the top, so
// lines must include those of earlier clicks.
void ExpectTally(const TMusor& musor, POINT at, const std::vector<std::wstring>& lines, const std::string& step)
{
    musor.Click(at, step);
    const std::vector<std::wstring> read = musor.ListLines(lines.size());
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

// The list grows with each tally, so the expected lines do too: Tally(0, 0, 0) followed by
// Tally(2, 1, 1) makes six lines.
std::vector<std::wstring> Joined(std::initializer_list<std::vector<std::wstring>> parts)
{
    std::vector<std::wstring> joined;
    for (const auto& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// This handle shares both reading and writing, so a reader that is refused is refused by its own
// sharing mode, which does not allow the write access held here.
THeldForWriting::THeldForWriting(const std::wstring& path)
    : handle_(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr))
{
    // Throwing from the constructor means the destructor does not run, so CloseHandle never gets
    // the invalid handle.
    if (handle_ == INVALID_HANDLE_VALUE) {
        throw test_win32::WindowsError("cannot hold " + Utf8(path) + " open");
    }
}

THeldForWriting::~THeldForWriting()
{
    ::CloseHandle(handle_);
}

}  // namespace drive_musor
