#pragma once

// The steps drive_musor's scenarios are made of: musor.exe started from a
// folder of its own, its window and boxes worked as a person works them,
// and what they show read and held against the design.

#include "test_win32.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace drive_musor {

// ---------------------------------------------------------------- reporting

void Say(const std::string& line);

// Tells a check that does not hold, and counts it.
void Expect(bool holds, const std::string& what);

// How many checks did not hold.
int Failures();

std::string Text(const std::vector<std::wstring>& lines);

// ----------------------------------------------------------------- the run

struct TSettings {
    std::wstring Program;
    std::wstring Fixtures;
    std::wstring Shots;  // where pictures of the screen go, if anywhere
    int Scale = 1;       // device pixels per designed one
};

inline TSettings Settings;

// The window of our own that has the focus before the program is started
// and owns the clipboard while it is read.
inline HWND Witness = nullptr;

HWND MakeWitness();

// -------------------------------------------------------------- the design

struct TRect {
    LONG Left = 0;
    LONG Top = 0;
    LONG Width = 0;
    LONG Height = 0;

    bool operator==(const TRect&) const = default;
};

// The window's design at 96 dpi: the outer rectangle, and the controls'
// places in its inside.
constexpr TRect Designed{185, 105, 840, 118};
constexpr TRect Button1{56, 8, 113, 25};
constexpr TRect SpinEdit1{16, 40, 73, 22};
constexpr TRect Button2{184, 40, 75, 25};
constexpr TRect ListBox1{264, 8, 105, 65};

std::string Text(const TRect& rect);
TRect OuterRect(HWND window);

// Whether the window's rectangle is the designed one, in device pixels.
bool AsDesigned(const TRect& rect);
std::string NotAsDesigned(const std::string& what, const TRect& rect);

// A picture of the whole screen, when pictures are asked for.
void Shot(const std::wstring& name);

// Lets a window of the program draw what it has been given before a
// picture is taken.
void Settle(HWND window);

// Waits until keys and clicks given now reach the window.
void WaitForKeyboard(HWND window, const std::string& what);

// ------------------------------------------------------------- the program

// The folder the program is started from, with the executable in it: a
// name with blanks and accented letters, as a user's folders have.
class TFolder {
public:
    TFolder();
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;
    ~TFolder();

    const std::wstring& Path() const noexcept { return path_; }
    std::wstring File(std::wstring_view name) const;

    // Puts the executable in the folder under that name.
    std::wstring Executable(std::wstring_view name) const;

    // The names in the folder, sorted.
    std::vector<std::wstring> Names() const;

    // musor.txt as a copy of the fixture, or none for an empty name.
    void Schedule(std::wstring_view fixture) const;

private:
    void Clear() const;

    std::wstring path_;
};

// The program, started from the folder with the show command given (as the
// shell's start /max and start /min hand on 3 and 7), or the one Explorer
// gives, normal.
class TMusor {
public:
    TMusor(const std::wstring& executable, const std::wstring& folder, WORD showCommand);

    HWND Main() const noexcept { return main_; }

    // A point of the window's inside, given in designed pixels, on the
    // screen.
    POINT At(LONG x, LONG y) const;
    POINT Centre(const TRect& control) const;

    // Waits until a click or a key counts: no box over the window, and the
    // window enabled, in front and focused.
    void WaitUntilReady(const std::string& step) const;

    // Waits until a click at the point counts: the window ready, and the
    // point on it.
    void WaitUntilClickable(POINT at, const std::string& step) const;

    // Clicks at the point once the click counts there.
    void Click(POINT at, const std::string& step) const;

    // The box the program has opened over its window.
    HWND WaitForBox(const std::string& step) const;
    void WaitUntilNoBox(const std::string& step) const;

    // The list's lines, read one by one from the first (Ctrl+Home, then
    // Down) and copied with Ctrl+C: no more than one past those expected.
    std::vector<std::wstring> ListLines(std::size_t expected) const;

    // The counter's text, selected whole and copied.
    std::wstring Counter() const;

    // Closes the window as its frame's close button does, and gives the
    // program's exit status.
    DWORD Close() const;

private:
    TMusor(const PROCESS_INFORMATION& started);

    test_win32::TProcess process_;
    DWORD id_;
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

// Clicks at the point, waits for the box the click opens, looks at it and
// answers it with Enter, its default button OK.
TBoxSeen OpenBox(const TMusor& musor, POINT at, const std::string& step, const std::wstring& shot = {});

void ExpectBox(const TBoxSeen& seen, const std::wstring& caption, const std::wstring& text, const std::string& step);

// Clicks Kilistázás at the point and reads the list.
void ExpectTally(const TMusor& musor, POINT at, const std::vector<std::wstring>& lines, const std::string& step);

void ExpectCounter(const TMusor& musor, const std::wstring& counter, const std::string& step);

// The list's three lines for those counts.
std::vector<std::wstring> Tally(int station1, int station2, int station3);

std::vector<std::wstring> Joined(std::initializer_list<std::vector<std::wstring>> parts);

// Holds a file open for writing as another program would, sharing reading
// and writing, for as long as it lives.
class THeldForWriting {
public:
    explicit THeldForWriting(const std::wstring& path);
    THeldForWriting(const THeldForWriting&) = delete;
    THeldForWriting& operator=(const THeldForWriting&) = delete;
    ~THeldForWriting();

private:
    HANDLE handle_;
};

}  // namespace drive_musor
