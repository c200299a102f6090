// Does for the tests what a Windows user does through the shell: reads where
// a shortcut points, and opens a shortcut or a program as a double click in
// Explorer or the Start menu does, then works the program's window from the
// keyboard, as a person would.
//
//   explorer_probe shortcut LINK
//       prints the shortcut's "target:", "arguments:", "folder:" (its working
//       folder) and "icon:" lines;
//   explorer_probe open FILE PROGRAM [FOLDER]
//       opens FILE (a shortcut or a program; a program in FOLDER when given,
//       as Explorer starts it in its own), waits for the main window of the
//       program whose full path is PROGRAM, presses Space there (the load
//       button has the focus), copies the box that comes up with Ctrl+C as
//       Windows' own message boxes allow, answers it with Enter, closes the
//       window and waits for the program's end; prints "program:" (its full
//       path), "box:" (a line each of the copied text) and "exit:" lines.
//
// Output is UTF-8. The exit status is 0 when every step came through; a
// program started and left behind by a failed step is ended.

#include "test_win32.h"

// The shell's headers need windows.h, which test_win32.h includes.
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using test_win32::TFailure;
using test_win32::Utf8;
using test_win32::WaitFor;

namespace {

// A program opened through the shell may take longer to come than one
// started directly: the shell starts on its first use.
constexpr DWORD StepLimit = 60000;  // ms

void Say(const char* name, const std::wstring& value)
{
    std::printf("%s: %s\n", name, Utf8(value).c_str());
    std::fflush(stdout);
}

int ShowShortcut(const std::wstring& path)
{
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
        FAILED(link.As(&file)) || FAILED(file->Load(path.c_str(), STGM_READ))) {
        throw test_win32::WindowsError("cannot read the shortcut " + Utf8(path));
    }
    std::vector<wchar_t> text(32768);
    const int size = static_cast<int>(text.size());
    int icon = 0;
    if (FAILED(link->GetPath(text.data(), size, nullptr, SLGP_RAWPATH))) {
        throw test_win32::WindowsError("the shortcut has no target");
    }
    Say("target", text.data());
    text[0] = L'\0';
    link->GetArguments(text.data(), size);
    Say("arguments", text.data());
    text[0] = L'\0';
    link->GetWorkingDirectory(text.data(), size);
    Say("folder", text.data());
    text[0] = L'\0';
    link->GetIconLocation(text.data(), size, &icon);
    Say("icon", std::wstring(text.data()) + L"," + std::to_wstring(icon));
    return 0;
}

std::wstring ImageOf(DWORD process)
{
    std::wstring image;
    HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle != nullptr) {
        std::vector<wchar_t> path(32768);
        DWORD size = static_cast<DWORD>(path.size());
        if (::QueryFullProcessImageNameW(handle, 0, path.data(), &size)) {
            image.assign(path.data(), size);
        }
        ::CloseHandle(handle);
    }
    return image;
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
        CSTR_EQUAL;
}

int OpenAndWork(const std::wstring& file, const std::wstring& program, const wchar_t* folder)
{
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_FLAG_NO_UI;
    execute.lpFile = file.c_str();
    execute.lpDirectory = folder;
    execute.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&execute)) {
        throw test_win32::WindowsError("cannot open " + Utf8(file));
    }

    // A shortcut hands no process back: the program is known by its window.
    const test_win32::TWindow main = *WaitFor(
        "the program's main window",
        [&program]() -> std::optional<test_win32::TWindow> {
            for (const test_win32::TWindow& window : test_win32::VisibleWindows()) {
                if (test_win32::Caption(window.Handle) == L"Form1" && SamePath(ImageOf(window.Process), program)) {
                    return window;
                }
            }
            return std::nullopt;
        },
        StepLimit);
    const test_win32::TProcess running(
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, main.Process));
    Say("program", ImageOf(main.Process));

    test_win32::GiveKeyboard("the main window", [&main] {
        ::SetForegroundWindow(main.Handle);
        WaitFor("the main window's activation", [&main] { return test_win32::HasKeyboard(main.Handle); }, StepLimit);
    });
    test_win32::ClearClipboard(nullptr);
    // A visible window of the program other than its main window.
    HWND box = nullptr;
    test_win32::GiveKeyboard("the box", [&main, &box] {
        test_win32::Press({VK_SPACE});
        box = WaitFor(
            "the program's box",
            [&main]() -> HWND {
                for (HWND window : test_win32::WindowsOf(main.Process)) {
                    if (window != main.Handle) {
                        return window;
                    }
                }
                return nullptr;
            },
            StepLimit);
        ::SetForegroundWindow(box);
        WaitFor("the box's activation", [box] { return test_win32::HasKeyboard(box); }, StepLimit);
    });
    test_win32::Press({VK_CONTROL, 'C'});
    const std::wstring text =
        *WaitFor("the box's text on the clipboard", [] { return test_win32::ClipboardText(nullptr); }, StepLimit);
    for (const std::wstring& line : test_win32::Lines(text)) {
        Say("box", line);
    }
    test_win32::Press({VK_RETURN});
    WaitFor("the box's closing", [box] { return !::IsWindow(box) || !::IsWindowVisible(box); }, StepLimit);
    Say("exit", std::to_wstring(running.Close(main.Handle, StepLimit)));
    return 0;
}

int Usage()
{
    std::fputs("usage: explorer_probe shortcut LINK | open FILE PROGRAM [FOLDER]\n", stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fputs("explorer_probe: cannot start COM\n", stderr);
        return 1;
    }
    int status = 0;
    try {
        if (args.size() == 2 && args[0] == L"shortcut") {
            status = ShowShortcut(args[1]);
        } else if ((args.size() == 3 || args.size() == 4) && args[0] == L"open") {
            status = OpenAndWork(args[1], args[2], args.size() == 4 ? args[3].c_str() : nullptr);
        } else {
            status = Usage();
        }
    } catch (const TFailure& failure) {
        std::fprintf(stderr, "explorer_probe: %s\n", failure.what());
        status = 1;
    }
    CoUninitialize();
    return status;
}
