// The load as the window runs it: Button1Click of a real TForm1 on Qt's
// offscreen platform beside the same load through a quiet view, in one
// process on one 1000-entry file. click/entries has the outcome message
// taken at once, with no box built: what it adds to the quiet load is what
// the window costs the reading, setting and reading the counter a thousand
// times. click_with_box/entries builds the real box and answers it at once.
//
// The events the click leaves queued (the counter showing its value and
// telling accessibility, and what the box leaves) run after each click, as
// the box's own loop would run them, but outside the time of the click:
// their time per click is reported as after_us.
//
// The platform is set here (QT_QPA_PLATFORM=offscreen, or NAME with
// --platform=NAME), so that the numbers never depend on the caller's
// display. Accessibility is whatever the environment says: bench/measure
// runs this once offscreen and once on an X server with a private
// accessibility bus, a listener on it as a screen reader has, and
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, where every change of the counter
// could reach the bus.
//
// Each click benchmark reports vs_quiet: its wall time per load divided by
// that of the quiet load in the same run (the quiet load runs first). The
// process exits with 1 when a load did not end as it should: the counter
// showing 1000, and the message saying "Végig beolvastam!".

#include "forms/application.h"
#include "forms/dialogs.h"
#include "runtime/io_error.h"
#include "schedule/load.h"
#include "shell/form1.h"

#include "entry_file.h"
#include "quiet_view.h"

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool LoadFailed = false;
double QuietSeconds = 0.0;

// Times each run of `body` as the iteration's time; `after` runs after
// each, outside it. Returns both per iteration.
struct TLoopTimes {
    double Body = 0.0;
    double After = 0.0;
};

template <class TBody, class TAfter>
TLoopTimes TimeLoop(benchmark::State& state, TBody&& body, TAfter&& after)
{
    using TClock = std::chrono::steady_clock;
    TClock::duration inBody{};
    TClock::duration inAfter{};
    for (auto _ : state) {
        const auto start = TClock::now();
        body();
        const auto between = TClock::now();
        after();
        inBody += between - start;
        inAfter += TClock::now() - between;
        state.SetIterationTime(std::chrono::duration<double>(between - start).count());
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    return {std::chrono::duration<double>(inBody).count() / n, std::chrono::duration<double>(inAfter).count() / n};
}

void Fail(benchmark::State& state, const std::string& what)
{
    state.SkipWithError(what.c_str());
    LoadFailed = true;
}

void Quiet(benchmark::State& state)
{
    TQuietView view;
    bool failed = false;
    QuietSeconds = TimeLoop(
                       state,
                       [&] {
                           try {
                               schedule::LoadSchedule(view);
                           } catch (const runtime::TIoError&) {
                               failed = true;
                           }
                       },
                       [] {})
                       .Body;
    if (failed || view.Counter() != bench::EntryFileCount || view.Message() != schedule::AllReadMessage) {
        Fail(state, "the quiet load did not read the file whole");
    }
}

// The window with the outcome message taken at once, or passed on to the
// real box when `Boxes` is set.
class TClickForm final : public TForm1 {
public:
    using TForm1::TForm1;

    void ShowMessage(std::string_view text) override
    {
        if (Boxes) {
            TForm1::ShowMessage(text);
        } else {
            Shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
    }

    bool Boxes = false;
    QString Shown;
};

QPointer<TClickForm> ClickForm;

void Click(benchmark::State& state, bool boxes)
{
    ClickForm->Boxes = boxes;
    ClickForm->Shown.clear();
    const forms::TDialogPresenter previous =
        forms::SetDialogPresenter([](QMessageBox& box) { ClickForm->Shown = box.text(); });
    const TLoopTimes times = TimeLoop(
        state, [] { ClickForm->Button1Click(ClickForm->Button1); }, [] { QCoreApplication::sendPostedEvents(); });
    forms::SetDialogPresenter(previous);
    state.counters["after_us"] = times.After * 1e6;
    if (ClickForm->SpinEdit1->Value() != bench::EntryFileCount ||
        ClickForm->SpinEdit1->text() != QString::number(bench::EntryFileCount) ||
        ClickForm->Shown != QStringLiteral("Végig beolvastam!")) {
        Fail(state,
             "the click did not read the file whole: the counter shows " + ClickForm->SpinEdit1->text().toStdString() +
                 ", the message said " + ClickForm->Shown.toStdString());
        return;
    }
    if (QuietSeconds > 0.0) {
        state.counters["vs_quiet"] = times.Body / QuietSeconds;
    }
}

// A folder holding the 1000-entry musor.txt, the current one while it
// lives.
class TScheduleFolder {
public:
    TScheduleFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "click_bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
        }
        path_ = pattern;
        bench::WriteEntryFile(path_ / schedule::ScheduleFileName);
        fs::current_path(path_);
    }
    TScheduleFolder(const TScheduleFolder&) = delete;
    TScheduleFolder& operator=(const TScheduleFolder&) = delete;
    ~TScheduleFolder()
    {
        std::error_code ignored;
        fs::current_path(original_, ignored);
        fs::remove_all(path_, ignored);
    }

private:
    fs::path original_ = fs::current_path();
    fs::path path_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Offscreen unless --platform=NAME says otherwise: accessibility has a
    // bridge to its bus only on a real platform such as xcb.
    std::string platform = "offscreen";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i > 0 && arg.starts_with("--platform=")) {
            platform = arg.substr(std::string_view("--platform=").size());
        } else {
            rest.push_back(argv[i]);
        }
    }
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) {
        return 2;
    }
    QApplication qtApplication(restCount, rest.data());
    try {
        const TScheduleFolder folder;
        forms::Application->Initialize();
        forms::Application->CreateForm(ClickForm);
        Form1 = ClickForm.data();
        Form1->show();
        QApplication::processEvents();

        // Whether Qt's accessibility is on (a bridge to an accessibility
        // bus), for the reader of the numbers.
        benchmark::AddCustomContext("accessibility", QAccessible::isActive() ? "active" : "inactive");

        benchmark::RegisterBenchmark("quiet/entries", Quiet)->UseManualTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("click/entries", Click, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("click_with_box/entries", Click, true)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RunSpecifiedBenchmarks();

        // The forms go with the application's run, while Qt is still there.
        QTimer::singleShot(0, Form1, [] { Form1->close(); });
        forms::Application->Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "click_bench: %s\n", error.what());
        LoadFailed = true;
    }
    benchmark::Shutdown();
    return LoadFailed ? 1 : 0;
}
