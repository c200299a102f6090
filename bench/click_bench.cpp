// The load as the window runs it: Button1Click of a real TForm1 on Qt's
// offscreen platform, with the outcome box answered at once, beside the
// same load through a quiet view, in one process on one 1000-entry file.
// The ratio click/quiet is what the window adds to the reading: setting and
// reading the counter a thousand times, and building the box.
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
// showing 1000, and the box saying "Végig beolvastam!".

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
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool LoadFailed = false;
double QuietSeconds = 0.0;

template <class TFunction>
double TimeLoop(benchmark::State& state, TFunction&& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0.0;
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
    QuietSeconds = TimeLoop(state, [&] {
        try {
            schedule::LoadSchedule(view);
        } catch (const runtime::TIoError&) {
            failed = true;
        }
    });
    if (failed || view.Counter() != bench::EntryFileCount || view.Message() != schedule::AllReadMessage) {
        Fail(state, "the quiet load did not read the file whole");
    }
}

// The outcome box alone, built and answered at once as in a click: what
// the window adds to a load besides the counter.
void Box(benchmark::State& state)
{
    const forms::TDialogPresenter previous = forms::SetDialogPresenter([](QMessageBox&) {});
    TimeLoop(state, [] { forms::ShowMessage(QStringLiteral("Végig beolvastam!")); });
    forms::SetDialogPresenter(previous);
}

void Click(benchmark::State& state)
{
    QString shown;
    const forms::TDialogPresenter previous =
        forms::SetDialogPresenter([&shown](QMessageBox& box) { shown = box.text(); });
    // After each click the posted events run, as the box's own loop runs
    // them: the counter then shows (and tells accessibility) its value.
    const double seconds = TimeLoop(state, [] {
        Form1->Button1Click(Form1->Button1);
        QCoreApplication::sendPostedEvents();
    });
    forms::SetDialogPresenter(previous);
    if (Form1->SpinEdit1->Value() != bench::EntryFileCount || shown != QStringLiteral("Végig beolvastam!")) {
        Fail(state, "the click did not read the file whole: the counter shows " +
                        Form1->SpinEdit1->text().toStdString() + ", the box said " + shown.toStdString());
        return;
    }
    if (QuietSeconds > 0.0) {
        state.counters["vs_quiet"] = seconds / QuietSeconds;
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
        forms::Application->CreateForm(Form1);
        Form1->show();
        QApplication::processEvents();

        // Whether Qt's accessibility is on (a bridge to an accessibility
        // bus), for the reader of the numbers.
        benchmark::AddCustomContext("accessibility", QAccessible::isActive() ? "active" : "inactive");

        benchmark::RegisterBenchmark("quiet/entries", Quiet)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("click/entries", Click)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("box", Box)->UseRealTime()->Unit(benchmark::kMicrosecond);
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
