// The start-up figures: from the exec of a fresh process to its window mapped
// and its first paint flushed, the program's window against a bare Qt window
// of the same widget kinds (startup_window ours|bare, one binary for both), in
// child processes, alternating which goes first. "startup" is measured on the
// offscreen platform; "startup_openbox" on a virtual X server with openbox,
// where both are found, since there the window manager takes part in the
// start (the frame the window gets).
#include "Figures.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr double target = 1.05;
constexpr int pairs = 31;

std::string childPath;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

std::string besideMe(const char *name)
{
    std::array<char, 4096> self{};
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string path(self.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// The environment of the children: ours, with the platform and display given.
std::vector<std::string> childEnvironment(const std::string &platform, const std::string &display)
{
    std::vector<std::string> variables;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        const std::string entry(*variable);
        if (!entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("DISPLAY=")) {
            variables.push_back(entry);
        }
    }
    variables.push_back("QT_QPA_PLATFORM=" + platform);
    if (!display.empty()) {
        variables.push_back("DISPLAY=" + display);
    }
    return variables;
}

// outputFd, when given, becomes the child's standard output; a quiet child's
// standard error goes nowhere.
pid_t spawn(const std::vector<std::string> &arguments, const std::vector<std::string> &environment,
            int outputFd, bool quiet = false)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &variable : environment) {
        envp.push_back(const_cast<char *>(variable.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Milliseconds from the spawn of one child to the first paint it reports;
// negative when it reports none.
double startOnce(const char *mode, const std::vector<std::string> &environment)
{
    std::array<int, 2> pipeFds{};
    if (pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
        return -1;
    }
    const long long start = monotonicNs();
    const pid_t pid = spawn({childPath, mode}, environment, pipeFds[1], true);
    close(pipeFds[1]);
    // A child that never paints is ended after 20 seconds.
    std::string output;
    std::array<char, 64> buffer{};
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (poll(&readable, 1, 20'000) > 0) {
        const ssize_t got = read(pipeFds[0], buffer.data(), buffer.size());
        if (got <= 0) {
            break;
        }
        output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    if (pid > 0 && output.empty()) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    if (pid > 0) {
        waitpid(pid, &status, 0);
    }
    const long long painted = std::atoll(output.c_str());
    if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || painted <= start) {
        return -1;
    }
    return static_cast<double>(painted - start) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Pairs of starts, ours and bare in alternating order, after one untimed pair
// (files in the page cache); the figure is the median of the pairs' ratios.
void measureStart(benchmark::State &state, const std::string &name,
                  const std::vector<std::string> &environment)
{
    startOnce("bare", environment);
    startOnce("ours", environment);
    std::vector<double> ratios;
    std::vector<double> ours;
    std::vector<double> bare;
    bool bareFirst = true;
    bool failed = false;
    while (state.KeepRunning()) {
        double base = 0;
        double cost = 0;
        if (bareFirst) {
            base = startOnce("bare", environment);
            cost = startOnce("ours", environment);
        } else {
            cost = startOnce("ours", environment);
            base = startOnce("bare", environment);
        }
        bareFirst = !bareFirst;
        if (base <= 0 || cost <= 0) {
            failed = true;
            state.SetIterationTime(0);
            continue;
        }
        state.SetIterationTime(cost / 1e3);
        ratios.push_back(cost / base);
        ours.push_back(cost);
        bare.push_back(base);
    }
    if (failed || ratios.empty()) {
        recordFigure(name, std::numeric_limits<double>::infinity(), target);
        state.SkipWithError("a child did not report its first paint");
        return;
    }
    state.counters["ratio"] = median(ratios);
    state.counters["bare_ms"] = median(bare);
    state.counters["ours_ms"] = median(ours);
    recordFigure(name, median(ratios), target);
}

std::string whereOnPath(const char *program)
{
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', begin), folders.size());
        std::string candidate = folders.substr(begin, end - begin) + '/' + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return {};
}

// A virtual X server on a free display with openbox on it, ended with the
// object. display is empty when either did not start.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const std::string xvfb = whereOnPath("Xvfb");
        const std::string openbox = whereOnPath("openbox");
        if (xvfb.empty() || openbox.empty()) {
            return;
        }
        std::array<int, 2> displayFd{};
        if (pipe(displayFd.data()) != 0) {
            return;
        }
        const std::vector<std::string> environment = childEnvironment("xcb", "");
        // Xvfb writes the display number it picked once it accepts clients.
        server_ = spawn({xvfb, "-displayfd", std::to_string(displayFd[1]), "-screen", "0",
                         "1280x800x24", "-dpi", "96", "-nolisten", "tcp"},
                        environment, -1, true);
        close(displayFd[1]);
        std::string number;
        pollfd ready{displayFd[0], POLLIN, 0};
        std::array<char, 16> buffer{};
        while (server_ > 0 && poll(&ready, 1, 10'000) > 0) {
            const ssize_t got = read(displayFd[0], buffer.data(), buffer.size());
            if (got <= 0) {
                break;
            }
            number.append(buffer.data(), static_cast<std::size_t>(got));
            if (number.find('\n') != std::string::npos) {
                break;
            }
        }
        close(displayFd[0]);
        if (number.empty()) {
            return;
        }
        std::string display(1, ':');
        display.append(number, 0, number.find('\n'));
        windowManager_ =
            spawn({openbox, "--sm-disable"}, childEnvironment("xcb", display), -1, true);
        if (windowManager_ > 0 && AwaitWindowManager(display)) {
            display_ = display;
        }
    }

    ~VirtualDisplay()
    {
        for (const pid_t pid : {windowManager_, server_}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    const std::string &display() const { return display_; }

private:
    // The window manager is up once it names its check window on the root.
    static bool AwaitWindowManager(const std::string &display)
    {
        xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
        bool up = false;
        if (xcb_connection_has_error(connection) == 0) {
            const char name[] = "_NET_SUPPORTING_WM_CHECK";
            xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
            const xcb_window_t root =
                xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            for (int attempt = 0; atom != nullptr && !up && attempt < 200; ++attempt) {
                xcb_get_property_reply_t *property = xcb_get_property_reply(
                    connection,
                    xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                    nullptr);
                up = property != nullptr && xcb_get_property_value_length(property) == 4;
                std::free(property);
                if (!up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            std::free(atom);
        }
        xcb_disconnect(connection);
        return up;
    }

    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string display_;
};

} // namespace

int main(int argc, char **argv)
{
    childPath = besideMe("startup_window");
    const std::vector<std::string> offscreen = childEnvironment("offscreen", "");
    benchmark::RegisterBenchmark(
        "startup",
        [offscreen](benchmark::State &state) { measureStart(state, "startup", offscreen); })
        ->UseManualTime()
        ->Iterations(pairs)
        ->Unit(benchmark::kMillisecond);
    const VirtualDisplay display;
    if (!display.display().empty()) {
        const std::vector<std::string> x11 = childEnvironment("xcb", display.display());
        benchmark::RegisterBenchmark(
            "startup_openbox",
            [x11](benchmark::State &state) { measureStart(state, "startup_openbox", x11); })
            ->UseManualTime()
            ->Iterations(pairs)
            ->Unit(benchmark::kMillisecond);
    } else {
        std::fprintf(stderr, "bench_startup: no Xvfb with openbox, startup_openbox not measured\n");
    }
    return runBenchmarks(argc, argv);
}
