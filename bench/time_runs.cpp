// Times whole runs of a command, start-up included, against a baseline command:
//
//   time-runs [--prepare-both] [--output FILE] RUNS DIRECTORY PREPARE COMMAND [ARGUMENT ...]
//             --vs BASELINE [ARGUMENT ...]
//
// Starts COMMAND and BASELINE in DIRECTORY in turn, once each to warm up and then RUNS times
// each, with their standard output and error on the null device, and prints four numbers:
// the median wall time of one run of COMMAND in seconds, that of BASELINE, the median of
// the ratios COMMAND / BASELINE taken pair by pair (so a drift in the machine's speed during
// the runs moves both sides of a pair alike), and COMMAND's peak resident memory in KiB, the
// most of its counted runs. PREPARE, when not empty, is run by /bin/sh in DIRECTORY before
// every run of COMMAND and is not timed (a fresh copy of a file the command changes); with
// --prepare-both also before every run of BASELINE, for two commands that change the same
// files. With --output, COMMAND's standard output goes to FILE, made anew for each run. The
// commands are started directly, without a shell, so each time is the command's own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs argv in the directory with its standard output on `output` and its standard error on
// the null device, and keeps its peak resident memory (KiB); false when it could not be
// started or did not end with status 0.
bool runOnce(const std::string& directory, std::vector<char*>& argv, long& peakKib,
             const std::string& output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    peakKib = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// The wall time of one run; a negative value when it did not run to status 0.
double timeOnce(const std::string& directory, std::vector<char*>& argv, long& peakKib,
                const std::string& output = "/dev/null") {
    const auto start = std::chrono::steady_clock::now();
    const bool ran = runOnce(directory, argv, peakKib, output);
    const auto end = std::chrono::steady_clock::now();
    return ran ? std::chrono::duration<double>(end - start).count() : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

int main(int argc, char** argv) {
    bool prepareBoth = false;
    std::string output = "/dev/null";
    for (;;) {
        if (argc > 1 && std::string(argv[1]) == "--prepare-both") {
            prepareBoth = true;
            --argc;
            ++argv;
        } else if (argc > 2 && std::string(argv[1]) == "--output") {
            output = argv[2];
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    int split = 5;
    while (split < argc && std::string(argv[split]) != "--vs") ++split;
    if (argc < 5 || split + 1 >= argc) {
        std::fprintf(stderr, "usage: time-runs [--prepare-both] [--output FILE] RUNS DIRECTORY PREPARE COMMAND "
                             "[ARGUMENT ...] --vs BASELINE [ARGUMENT ...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string directory = argv[2];
    std::string prepareText = argv[3];
    std::vector<char*> command(argv + 4, argv + split);
    command.push_back(nullptr);
    std::vector<char*> baseline(argv + split + 1, argv + argc);
    baseline.push_back(nullptr);
    std::string shell = "/bin/sh";
    std::string dashC = "-c";
    std::vector<char*> prepare = {shell.data(), dashC.data(), prepareText.data(), nullptr};

    std::vector<double> commandSeconds, baselineSeconds, ratios;
    long peakKib = 0;
    for (int i = 0; i <= runs; ++i) {
        long runKib = 0;
        if (!prepareText.empty() && !runOnce(directory, prepare, runKib)) {
            std::fprintf(stderr, "time-runs: the preparation failed: %s\n", argv[3]);
            return 1;
        }
        long commandKib = 0;
        const double a = timeOnce(directory, command, commandKib, output);
        if (prepareBoth && !prepareText.empty() && !runOnce(directory, prepare, runKib)) {
            std::fprintf(stderr, "time-runs: the preparation failed: %s\n", argv[3]);
            return 1;
        }
        const double b = timeOnce(directory, baseline, runKib);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "time-runs: %s did not run to status 0\n", a < 0 ? command[0] : baseline[0]);
            return 1;
        }
        if (i == 0) continue;
        peakKib = std::max(peakKib, commandKib);
        commandSeconds.push_back(a);
        baselineSeconds.push_back(b);
        ratios.push_back(a / b);
    }
    std::printf("%.6f %.6f %.3f %ld\n", median(commandSeconds), median(baselineSeconds), median(ratios), peakKib);
    return 0;
}
