// Times the steps of one DOSBox run by the host's clock: runs the command (DOSBox) and, while
// it runs, notes when each marker file (NAME.MRK) is made in the directory, which the run's
// batch makes between its steps. Prints one line per marker: its name and the seconds since
// the command started; the command's own output goes to standard error. The steps' times are
// differences of these, so DOSBox's start-up and the untimed preparations between the steps
// are in none of them.
//
//   dos-clock DIRECTORY COMMAND [ARGUMENT ...]
#include <sys/inotify.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool isMarker(const char* name) {
    const size_t n = std::strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".MRK") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dos-clock DIRECTORY COMMAND [ARGUMENT ...]\n");
        return 2;
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, argv[1], IN_CREATE) < 0) {
        std::perror("dos-clock: inotify");
        return 1;
    }
    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(2, 1);  // the command's own output is no marker line
        execvp(argv[2], argv + 2);
        std::perror("dos-clock: exec");
        _exit(127);
    }
    int status = 0;
    bool running = true;
    alignas(inotify_event) char events[4096];
    while (true) {
        pollfd wait{watch, POLLIN, 0};
        poll(&wait, 1, running ? 50 : 0);
        const double seen = now();
        const ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && isMarker(event->name)) std::printf("%s %.6f\n", event->name, seen - start);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (got > 0) continue;
        if (!running) break;
        if (waitpid(child, &status, WNOHANG) == child) running = false;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
