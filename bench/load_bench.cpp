// The schedule load against the cheapest program that touches the same
// bytes: open the file, read() it through a buffer of the reader's size and
// memchr every chunk for line ends. The ratio load/baseline is what the
// reading rules cost on top of the I/O itself.
//
// Two files, made once per process in a temporary directory (under $TMPDIR,
// or the directory named by LOAD_BENCH_DIR) and removed at exit:
//  - entries:   a count of 1000 and 1000 ordinary entry lines;
//  - long_text: a count of 1 and one entry whose text part is SIZE bytes
//    long, so that nearly all the work is skipping the rest of that line.
//    SIZE is 64 MiB unless --long_text=SIZE or LOAD_BENCH_LONG_TEXT says
//    otherwise (a number of bytes, with an optional K, M or G suffix of
//    1024-multiples: 1G for a gibibyte).
//
// Each load benchmark reports a counter vs_baseline: its wall time per load
// divided by that of the baseline on the same file in the same run (the
// baseline runs first). The process exits with 1 when a load did not read
// the file it was given as it should, so that a smoke run catches that.

#include "runtime/io_error.h"
#include "runtime/text_reader.h"
#include "schedule/load.h"
#include "schedule/views.h"

#include "entry_file.h"
#include "quiet_view.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::EntryFileCount;
using bench::Names;
using bench::TFileWriter;
using bench::Titles;
using bench::WriteEntryFile;

constexpr std::uint64_t DefaultLongTextBytes = 64ULL << 20;

bool LoadFailed = false;
std::uint64_t LongTextBytes = DefaultLongTextBytes;

std::optional<std::uint64_t> ParseSize(std::string_view text)
{
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (i == 0) {
        return std::nullopt;
    }
    std::string_view suffix = text.substr(i);
    unsigned shift = 0;
    if (!suffix.empty()) {
        switch (suffix.front()) {
        case 'K':
        case 'k':
            shift = 10;
            break;
        case 'M':
        case 'm':
            shift = 20;
            break;
        case 'G':
        case 'g':
            shift = 30;
            break;
        default:
            return std::nullopt;
        }
        suffix.remove_prefix(1);
        if (suffix != "" && suffix != "iB" && suffix != "B") {
            return std::nullopt;
        }
    }
    return value << shift;
}

// One entry whose text part (the separator after the third number
// included) is textBytes long, with no line end inside it.
void WriteLongTextFile(const fs::path& path, std::uint64_t textBytes)
{
    TFileWriter writer(path);
    writer.Write("1\r\n2 14 30");
    std::string start = std::string(" ") + std::string(Names[0]) + ":";
    std::string piece;
    while (piece.size() < (1U << 20)) {
        for (std::string_view title : Titles) {
            piece += title;
            piece += ' ';
        }
    }
    std::uint64_t left = textBytes;
    const std::string_view head = std::string_view(start).substr(0, std::min<std::uint64_t>(left, start.size()));
    writer.Write(head);
    left -= head.size();
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        writer.Write(std::string_view(piece).substr(0, n));
        left -= n;
    }
    writer.Write("\r\n");
    writer.Close();
}

// The directories the benchmarks chdir to, each holding a "musor.txt".
class TBenchFiles {
public:
    TBenchFiles()
    {
        const char* base = std::getenv("LOAD_BENCH_DIR");
        std::string pattern =
            ((base != nullptr && *base != '\0') ? fs::path(base) : fs::temp_directory_path()) / "load_bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
        }
        root_ = pattern;
    }
    TBenchFiles(const TBenchFiles&) = delete;
    TBenchFiles& operator=(const TBenchFiles&) = delete;
    ~TBenchFiles()
    {
        std::error_code ignored;
        fs::current_path(original_, ignored);
        fs::remove_all(root_, ignored);
    }

    const fs::path& EntriesDir()
    {
        if (entries_.empty()) {
            entries_ = MakeDir("entries");
            WriteEntryFile(entries_ / schedule::ScheduleFileName);
        }
        return entries_;
    }

    const fs::path& LongTextDir()
    {
        if (longText_.empty()) {
            longText_ = MakeDir("long_text");
            WriteLongTextFile(longText_ / schedule::ScheduleFileName, LongTextBytes);
        }
        return longText_;
    }

private:
    fs::path MakeDir(const char* name) const
    {
        fs::path dir = root_ / name;
        fs::create_directory(dir);
        return dir;
    }

    fs::path original_ = fs::current_path();
    fs::path root_;
    fs::path entries_;
    fs::path longText_;
};

TBenchFiles& Files()
{
    static TBenchFiles files;
    return files;
}

struct TCase {
    const char* Name;
    const fs::path& (TBenchFiles::*Dir)();
    std::int32_t Entries;
};

constexpr std::array<TCase, 2> Cases{{
    {"entries", &TBenchFiles::EntriesDir, EntryFileCount},
    {"long_text", &TBenchFiles::LongTextDir, 1},
}};

// Wall time per iteration of the latest baseline run, by case.
std::map<std::string, double> BaselineSeconds;

// What the baseline does per file: every byte read once, every chunk
// searched for line ends the way `wc -l` does.
std::uint64_t ReadAndScan(const char* name)
{
    static std::array<char, runtime::TTextReader::MaxBufferSize> buffer;
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "baseline cannot open");
    }
    std::uint64_t lines = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        const char* at = buffer.data();
        const char* const end = at + got;
        while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr) {
            ++lines;
            ++at;
        }
    }
    ::close(fd);
    return lines;
}

template <class TFunction>
double TimeLoop(benchmark::State& state, TFunction&& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!body()) {
            break;
        }
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0.0;
}

void Baseline(benchmark::State& state, const TCase& which)
{
    const fs::path& dir = (Files().*which.Dir)();
    fs::current_path(dir);
    const auto bytes = static_cast<std::int64_t>(fs::file_size(schedule::ScheduleFileName));
    const double seconds = TimeLoop(state, [] {
        benchmark::DoNotOptimize(ReadAndScan(schedule::ScheduleFileName));
        return true;
    });
    BaselineSeconds[which.Name] = seconds;
    state.SetBytesProcessed(bytes * state.iterations());
}

void Load(benchmark::State& state, const TCase& which)
{
    const fs::path& dir = (Files().*which.Dir)();
    fs::current_path(dir);
    const auto bytes = static_cast<std::int64_t>(fs::file_size(schedule::ScheduleFileName));
    TQuietView view;
    const double seconds = TimeLoop(state, [&] {
        try {
            schedule::LoadSchedule(view);
        } catch (const runtime::TIoError& error) {
            state.SkipWithError(error.what());
            LoadFailed = true;
            return false;
        }
        return true;
    });
    if (LoadFailed) {
        return;
    }
    if (view.Counter() != which.Entries || view.Message() != schedule::AllReadMessage) {
        const std::string what =
            "the load read " + std::to_string(view.Counter()) + " entries, not " + std::to_string(which.Entries);
        state.SkipWithError(what.c_str());
        LoadFailed = true;
        return;
    }
    state.SetBytesProcessed(bytes * state.iterations());
    const auto baseline = BaselineSeconds.find(which.Name);
    if (baseline != BaselineSeconds.end() && baseline->second > 0.0) {
        state.counters["vs_baseline"] = seconds / baseline->second;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (const char* size = std::getenv("LOAD_BENCH_LONG_TEXT"); size != nullptr && *size != '\0') {
        const std::optional<std::uint64_t> parsed = ParseSize(size);
        if (!parsed || *parsed == 0) {
            std::fprintf(stderr, "load_bench: LOAD_BENCH_LONG_TEXT is not a size: %s\n", size);
            return 2;
        }
        LongTextBytes = *parsed;
    }

    benchmark::Initialize(&argc, argv);
    std::vector<char*> rest{argv[0]};
    constexpr std::string_view LongTextFlag = "--long_text=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(LongTextFlag)) {
            const std::optional<std::uint64_t> parsed = ParseSize(arg.substr(LongTextFlag.size()));
            if (!parsed || *parsed == 0) {
                std::fprintf(stderr, "load_bench: not a size: %s\n", argv[i]);
                return 2;
            }
            LongTextBytes = *parsed;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) {
        return 2;
    }

    for (const TCase& which : Cases) {
        benchmark::RegisterBenchmark((std::string("baseline/") + which.Name).c_str(), Baseline, which)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("load/") + which.Name).c_str(), Load, which)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }

    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "load_bench: %s\n", error.what());
        LoadFailed = true;
    }
    benchmark::Shutdown();
    return LoadFailed ? 1 : 0;
}
