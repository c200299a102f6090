// Times Windows programs from CreateProcess until a top-level window of
// theirs is visible, under Windows or Wine, for bench/measure:
//
//   start_timer.exe ROUNDS PROGRAM...
//
// Starts each PROGRAM in turn, ROUNDS + 1 times (the first round, which
// fills the caches, only to be left out), each round beginning with the
// next program so that none always comes first. Each start is timed until
// a top-level window of the program is visible; then that window is closed
// as its close button does, and the program must end with status 0. Prints
// a line per start: "ROUND INDEX MICROSECONDS", INDEX counting the programs
// from 0. The exit status is 0 when every start came through.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD Patience = 60000;

// Wine 8 tells an event hook of the windows a program makes
// (EVENT_OBJECT_CREATE) but never of those it shows (EVENT_OBJECT_SHOW), so
// the top-level windows made are looked at every millisecond until one is
// visible. Looking through every window of the desktop instead would ask
// the server about each of them every time, slowing the program timed.
constexpr DWORD Interval = 1;

std::vector<HWND> Made;

void CALLBACK OnCreate(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    if (object == OBJID_WINDOW && child == CHILDID_SELF && ::GetAncestor(window, GA_PARENT) == ::GetDesktopWindow()) {
        Made.push_back(window);
    }
}

HWND VisibleWindow()
{
    for (const HWND window : Made) {
        if (::IsWindowVisible(window)) {
            return window;
        }
    }
    return nullptr;
}

// The microseconds from CreateProcess to the window, or -1 with the reason
// on the error output.
long long TimeStart(const wchar_t* program)
{
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    Made.clear();
    LARGE_INTEGER started;
    ::QueryPerformanceCounter(&started);
    // Suspended until the hook is set, so that no window goes unseen.
    if (!::CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                          &startup, &process)) {
        std::fwprintf(stderr, L"start_timer: cannot start %ls (error %lu)\n", program, ::GetLastError());
        return -1;
    }
    const HANDLE handle = process.hProcess;
    const HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr, OnCreate,
                                                 process.dwProcessId, 0, WINEVENT_OUTOFCONTEXT);
    ::ResumeThread(process.hThread);
    HWND shown = nullptr;
    LARGE_INTEGER shownAt{};
    bool ended = false;
    const ULONGLONG deadline = ::GetTickCount64() + Patience;
    while (hook != nullptr && shown == nullptr && !ended && ::GetTickCount64() < deadline) {
        ended = ::MsgWaitForMultipleObjects(1, &handle, FALSE, Interval, QS_ALLINPUT) == WAIT_OBJECT_0;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
        shown = VisibleWindow();
        ::QueryPerformanceCounter(&shownAt);
    }
    if (hook != nullptr) {
        ::UnhookWinEvent(hook);
    }
    long long elapsed = -1;
    if (shown == nullptr) {
        std::fwprintf(stderr, L"start_timer: %ls %ls\n", program,
                      hook == nullptr ? L"cannot be watched"
                          : ended     ? L"ended without a window"
                                      : L"showed no window in time");
    } else {
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        elapsed = (shownAt.QuadPart - started.QuadPart) * 1000000 / frequency.QuadPart;
        ::PostMessageW(shown, WM_CLOSE, 0, 0);
    }
    DWORD status = 1;
    if (::WaitForSingleObject(handle, Patience) != WAIT_OBJECT_0) {
        std::fwprintf(stderr, L"start_timer: %ls did not end\n", program);
        ::TerminateProcess(handle, 1);
        ::WaitForSingleObject(handle, Patience);
        elapsed = -1;
    } else if (::GetExitCodeProcess(handle, &status) && status != 0) {
        std::fwprintf(stderr, L"start_timer: %ls ended with status %lu\n", program, status);
        elapsed = -1;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(handle);
    return elapsed;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const long rounds = argc > 2 ? std::wcstol(argv[1], nullptr, 10) : 0;
    if (rounds <= 0) {
        std::fputs("usage: start_timer.exe ROUNDS PROGRAM...\n", stderr);
        return 2;
    }
    const int programs = argc - 2;
    for (long round = 0; round <= rounds; ++round) {
        for (int i = 0; i < programs; ++i) {
            const int index = static_cast<int>((round + i) % programs);
            const long long elapsed = TimeStart(argv[2 + index]);
            if (elapsed < 0) {
                return 1;
            }
            std::printf("%ld %d %lld\n", round, index, elapsed);
            std::fflush(stdout);
        }
    }
    return 0;
}
