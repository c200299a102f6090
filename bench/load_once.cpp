// One load of DIR/musor.txt in a process of its own, for the measurements
// that need a whole process: its wall time beside another command's, and
// its peak memory.
//
// Usage: load_once DIR
//
// Prints one line: entries=N outcome=all-read|mismatch|error seconds=S
// maxrss_kib=K. The load runs in a child forked from this small process,
// and K is that child's peak resident set as wait4 gives it. Linux carries
// a process's peak over an exec, so the peak of a process started straight
// from a larger one (a Python script, say) would report the larger one's;
// the forked child starts from this program's few pages instead.
// Exit status 0 when the load read the whole file, 1 otherwise.

#include "runtime/io_error.h"
#include "schedule/load.h"
#include "schedule/views.h"

#include "quiet_view.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

// The child's part. Its report goes through a pipe, so that the parent can
// add the peak it sees only after the child has ended.
[[noreturn]] void LoadAndReport(const char* dir, int reportFd)
{
    if (::chdir(dir) != 0) {
        std::perror("load_once: chdir");
        ::_exit(2);
    }
    TQuietView view;
    const char* outcome = "error";
    const auto start = std::chrono::steady_clock::now();
    try {
        schedule::LoadSchedule(view);
        outcome = view.Message() == schedule::AllReadMessage ? "all-read" : "mismatch";
    } catch (const runtime::TIoError& error) {
        std::fprintf(stderr, "load_once: %s\n", error.what());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    char line[160];
    const int length =
        std::snprintf(line, sizeof line, "entries=%d outcome=%s seconds=%.6f", view.Counter(), outcome, spent.count());
    if (length > 0 && ::write(reportFd, line, static_cast<std::size_t>(length)) != length) {
        ::_exit(2);
    }
    ::_exit(std::string_view(outcome) == "all-read" ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_once DIR\n");
        return 2;
    }
    int report[2];
    if (::pipe(report) != 0) {
        std::perror("load_once: pipe");
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("load_once: fork");
        return 2;
    }
    if (child == 0) {
        ::close(report[0]);
        LoadAndReport(argv[1], report[1]);
    }
    ::close(report[1]);
    char line[160] = {};
    std::size_t got = 0;
    while (got < sizeof line - 1) {
        const ssize_t n = ::read(report[0], line + got, sizeof line - 1 - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(report[0]);

    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) {
        std::perror("load_once: wait4");
        return 2;
    }
    std::printf("%s maxrss_kib=%ld\n", line, usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
