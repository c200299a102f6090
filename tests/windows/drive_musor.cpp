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
// PROGRAM.EXE). With --shots it leaves a picture of the screen (BMP) of the
// window and of each box. The screen must be at the given dpi. Each step is
// done once, after waiting for what lets it count; each wait is bounded.

#include "musor_steps.h"

#include <cstdio>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace drive_musor;
using test_win32::TFailure;
using test_win32::Utf8;
using test_win32::WaitFor;

namespace {

void Normal()
{
    const TFolder folder;
    const TMusor musor(folder.Executable(L"musor.exe"), folder.Path(), SW_SHOWNORMAL);
    const HWND main = musor.Main();
    Expect(AsDesigned(OuterRect(main)), NotAsDesigned("the window's rectangle", OuterRect(main)));
    Expect(!::IsZoomed(main) && !::IsIconic(main), "the window is not opened normal");
    Expect(::IsWindowEnabled(main) != FALSE, "the window is disabled");
    WaitForKeyboard(main, "the window");
    Settle(main);
    Shot(L"window");

    // Each control where it was designed: pressed near its corners.
    std::vector<std::wstring> lines = Tally(0, 0, 0);
    ExpectTally(musor, musor.At(Button2.Left + 3, Button2.Top + 3), lines, "before any load");

    folder.Schedule(L"four_entries.txt");
    ExpectBox(OpenBox(musor, musor.At(Button1.Left + 3, Button1.Top + 3), "all read", L"outcome"), L"musor",
              L"V\u00E9gig beolvastam!", "all read");
    ExpectCounter(musor, L"4", "all read");
    const std::vector<std::wstring> loaded = Joined({lines, Tally(2, 1, 1)});
    ExpectTally(musor, musor.At(Button2.Left + Button2.Width - 4, Button2.Top + Button2.Height - 4), loaded,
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
    ExpectTally(musor, musor.Centre(Button2), Joined({lines, Tally(0, 2, 1)}), "after the errors");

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
        WaitForKeyboard(main, how + ": the window");
    }
    ::PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    WaitFor(how + ": the window restored", [main] { return !::IsIconic(main) && !::IsZoomed(main); });
    WaitForKeyboard(main, how + ": the restored window");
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
            Settings.Shots = argv[++index];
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
        Expect(false, failure.what());
    }
    Say(Failures() == 0 ? "all checks passed" : std::to_string(Failures()) + " check(s) failed");
    return Failures() == 0 ? 0 : 1;
}
