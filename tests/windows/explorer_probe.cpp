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
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto StepTimeout = std::chrono::seconds(60);
constexpr auto PollInterval = std::chrono::milliseconds(50);
constexpr wchar_t MainWindowTitle[] = L"Form1";

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

void Say(const char* name, const std::wstring& value)
{
    std::printf("%s: %s\n", name, Utf8(value).c_str());
    std::fflush(stdout);
}

struct Failure {
    std::string what;
};

[[noreturn]] void Fail(const std::string& what)
{
    throw Failure{what + " (error " + std::to_string(GetLastError()) + ")"};
}

// Calls probe until it gives a value; a Failure naming what was awaited
// once the step's time is up.
template <class Probe>
auto PollFor(const char* what, Probe probe) -> decltype(probe())
{
    const auto deadline = std::chrono::steady_clock::now() + StepTimeout;
    for (;;) {
        if (auto found = probe()) {
            return found;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw Failure{std::string("nothing came within 60 s: waiting for ") + what};
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr()
    {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    T* operator->() const { return pointer_; }
    void** Out() { return reinterpret_cast<void**>(&pointer_); }

private:
    T* pointer_ = nullptr;
};

int ShowShortcut(const std::wstring& path)
{
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.Out())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.Out())) || FAILED(file->Load(path.c_str(), STGM_READ))) {
        Fail("cannot read the shortcut " + Utf8(path));
    }
    std::vector<wchar_t> text(32768);
    const int size = static_cast<int>(text.size());
    int icon = 0;
    if (FAILED(link->GetPath(text.data(), size, nullptr, SLGP_RAWPATH))) {
        Fail("the shortcut has no target");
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
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle != nullptr) {
        std::vector<wchar_t> path(32768);
        DWORD size = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(handle, 0, path.data(), &size)) {
            image.assign(path.data(), size);
        }
        CloseHandle(handle);
    }
    return image;
}

std::wstring TitleOf(HWND window)
{
    std::vector<wchar_t> title(512);
    const int length = GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
    return std::wstring(title.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
        CSTR_EQUAL;
}

// The visible top-level windows, with the process of each.
std::vector<std::pair<HWND, DWORD>> TopLevelWindows()
{
    std::vector<std::pair<HWND, DWORD>> windows;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            if (IsWindowVisible(window)) {
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                reinterpret_cast<std::vector<std::pair<HWND, DWORD>>*>(list)->emplace_back(window, process);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

void Press(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> input;
    for (WORD key : keys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        input.push_back(down);
    }
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(up);
    }
    if (SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT)) != input.size()) {
        Fail("SendInput refused the keys");
    }
}

std::optional<std::wstring> ClipboardText()
{
    std::optional<std::wstring> text;
    if (!OpenClipboard(nullptr)) {
        return text;
    }
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            if (*chars != L'\0') {
                text = chars;
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void EmptyTheClipboard()
{
    if (!OpenClipboard(nullptr)) {
        Fail("cannot open the clipboard");
    }
    EmptyClipboard();
    CloseClipboard();
}

class Program {
public:
    Program(HWND window, DWORD process)
        : window_(window),
          process_(process),
          handle_(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, process))
    {
        if (handle_ == nullptr) {
            Fail("cannot open the program's process");
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program()
    {
        if (!ended_) {
            TerminateProcess(handle_, 1);
        }
        CloseHandle(handle_);
    }

    HWND Window() const { return window_; }

    // A visible window of the program other than its main window.
    HWND WaitForBox() const
    {
        return PollFor("the program's box", [this]() -> HWND {
            for (auto [window, process] : TopLevelWindows()) {
                if (process == process_ && window != window_) {
                    return window;
                }
            }
            return nullptr;
        });
    }

    DWORD WaitForEnd()
    {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(StepTimeout);
        if (WaitForSingleObject(handle_, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) {
            Fail("the program did not end within 60 s of its window's closing");
        }
        ended_ = true;
        DWORD status = 0;
        GetExitCodeProcess(handle_, &status);
        return status;
    }

private:
    HWND window_;
    DWORD process_;
    HANDLE handle_;
    bool ended_ = false;
};

int OpenAndWork(const std::wstring& file, const std::wstring& program, const wchar_t* folder)
{
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof(execute);
    execute.fMask = SEE_MASK_FLAG_NO_UI;
    execute.lpFile = file.c_str();
    execute.lpDirectory = folder;
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute)) {
        Fail("cannot open " + Utf8(file));
    }

    // A shortcut hands no process back: the program is known by its window.
    const auto [window, process] =
        PollFor("the program's main window", [&program]() -> std::optional<std::pair<HWND, DWORD>> {
            for (auto [candidate, owner] : TopLevelWindows()) {
                if (TitleOf(candidate) == MainWindowTitle && SamePath(ImageOf(owner), program)) {
                    return std::make_pair(candidate, owner);
                }
            }
            return std::nullopt;
        }).value();
    Program running(window, process);
    Say("program", ImageOf(process));

    SetForegroundWindow(running.Window());
    PollFor("the main window's activation", [&running] { return GetForegroundWindow() == running.Window(); });
    EmptyTheClipboard();
    Press({VK_SPACE});
    const HWND box = running.WaitForBox();
    SetForegroundWindow(box);
    PollFor("the box's activation", [box] { return GetForegroundWindow() == box; });
    Press({VK_CONTROL, 'C'});
    std::wstring text = PollFor("the box's text on the clipboard", ClipboardText).value();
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
        Say("box", line);
        start = end + 1;
    }
    Press({VK_RETURN});
    PollFor("the box's closing", [box] { return !IsWindow(box) || !IsWindowVisible(box); });
    PostMessageW(running.Window(), WM_CLOSE, 0, 0);
    Say("exit", std::to_wstring(running.WaitForEnd()));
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
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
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
    } catch (const Failure& failure) {
        std::fprintf(stderr, "explorer_probe: %s\n", failure.what.c_str());
        status = 1;
    }
    CoUninitialize();
    return status;
}
