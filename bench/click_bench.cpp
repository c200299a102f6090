// The load as the window runs it: Button1Click of a real TForm1 on Qt's
// offscreen platform, with the outcome box answered at once, beside the
// same load through a quiet view, in one process on one 1000-entry file.
// The ratio click/quiet is what the window adds to the reading: setting and
// reading the counter a thousand times, and building the box.
//
// The platform is set here (QT_QPA_PLATFORM=offscreen), so that the numbers
// never depend on a display. Accessibility is whatever the environment
// says: bench/measure runs this once as it is and once on a private
// accessibility bus with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, where every
// change of the counter could reach the bus.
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

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

void Click(benchmark::State& state)
{
    QString shown;
    const forms::TDialogPresenter previous =
        forms::SetDialogPresenter([&shown](QMessageBox& box) { shown = box.text(); });
    const double seconds = TimeLoop(state, [] { Form1->Button1Click(Form1->Button1); });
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
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    QApplication qtApplication(argc, argv);
    try {
        const TScheduleFolder folder;
        forms::Application->Initialize();
        forms::Application->CreateForm(Form1);
        Form1->show();
        QApplication::processEvents();

        benchmark::RegisterBenchmark("quiet/entries", Quiet)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("click/entries", Click)->UseRealTime()->Unit(benchmark::kMicrosecond);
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
