// The launcher's main window on the demo site: the time from starting vornpatcher to its main
// window on screen (and to the end of its update run) with a warm cache, then the CPU and memory
// of the idle launcher with the news page open in the embedded browser, its page processes
// included, and the launcher's CPU while it downloads a large update at 5, 45 and 200 MiB/s (the
// server's --rate), beside curl fetching the same file at the same rate. Runs under its own Xvfb
// display.
// Usage: main_window_bench [STARTS]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "platform/Paths.h"
#include "platform/WindowCapture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int countInFile(const fs::path& file, const std::string& text) {
    // The file is opened afresh on each call, so lines appended since the last call are seen. A
    // file that does not exist yet counts as 0.
    std::ifstream in(file);
    int n = 0;
    // Counts matching lines, not occurrences: a line that holds the text twice adds one.
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

// Looks every 20 ms: each look at the windows opens a connection to the X server, and a faster
// pace starved the server on a loaded machine (the launcher's own second start then failed to
// connect). The measured times are rounded to that pace.
template <typename F>
bool waitFor(F&& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    // Waiting for the exit keeps one launcher from overlapping with the next and leaves no zombie
    // behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The demo skin's main window is 1000 × 600; the splash is smaller.
bool mainWindowShown(pid_t pid) {
    // The size must match exactly, so a skin with another window size needs new numbers here, or
    // the wait runs into its timeout.
    for (const auto& w : vorn::platform::processWindows(pid))
        if (w.width == 1000 && w.height == 600) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::atoi(argv[1]) : 7;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path build = fs::path(VORN_BENCH_TOOL).parent_path().parent_path();
    const fs::path demo = fs::temp_directory_path() / "vorn-main-window-bench";
    const int port = vorn::bench::freePort();
    const std::string layout = std::string(VORN_BENCH_SCRIPTS) + "/make-demo-site '" + build.string() + "' '" +
                               demo.string() + "' " + std::to_string(port) + " > /dev/null";
    if (std::system(layout.c_str()) != 0) {
        std::printf("cannot lay out the demo site\n");
        return 1;
    }
    const fs::path log = demo / "server.log";
    const pid_t server = vorn::bench::start(
        {VORN_BENCH_TOOL, "serve", (demo / "site").string(), "--host", "127.0.0.1", "--port", std::to_string(port)},
        log.string());
    int display = 150;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) ++display;
    const pid_t xvfb =
        vorn::bench::start({"Xvfb", ":" + std::to_string(display), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    waitFor([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) && vorn::bench::isListening(port); },
            10);

    // The demo lays its game folder out where players have theirs: a name with accents.
    const fs::path game = demo / vorn::platform::pathFromText("Jogos Ação");
    const std::string launcher = (game / "vornpatcher").string();
    auto runs = [&] { return countInFile(log, "POST /lasthash"); };

    // The first start fills the cache: the skin's list fix, the background, both updates.
    {
        const int before = runs();
        const pid_t pid = vorn::bench::start({launcher});
        if (!waitFor([&] { return runs() > before; }, 120))
            std::printf("the first start did not finish its update run\n");
        stop(pid);
    }

    std::vector<double> shown, ready;
    for (int i = 0; i < starts; ++i) {
        const int before = runs();
        const auto t0 = Clock::now();
        const pid_t pid = vorn::bench::start({launcher});
        if (waitFor([&] { return mainWindowShown(pid); }, 60)) shown.push_back(secondsSince(t0));
        if (waitFor([&] { return runs() > before; }, 60)) ready.push_back(secondsSince(t0));
        stop(pid);
    }
    std::printf("| measure (median of %d warm starts) | seconds |\n|---|---|\n", starts);
    std::printf("| start to main window on screen | %.3f |\n", vorn::bench::median(shown));
    std::printf("| start to update run finished (nothing to update) | %.3f |\n", vorn::bench::median(ready));

    // Idle: the window with its news page, after the run, measured over 10 s.
    const int before = runs();
    const pid_t pid = vorn::bench::start({launcher});
    waitFor([&] { return runs() > before; }, 60);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto treeCpu = [&] {
        double ms = 0;
        for (pid_t p : vorn::bench::processTree(pid)) ms += vorn::bench::cpuMillis(p);
        return ms;
    };
    const double cpu0 = treeCpu(), launcherCpu0 = vorn::bench::cpuMillis(pid);
    const double window = 10.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double cpu1 = treeCpu(), launcherCpu1 = vorn::bench::cpuMillis(pid);
    long treeRss = 0;
    const auto tree = vorn::bench::processTree(pid);
    for (pid_t p : tree) treeRss += std::max(0L, vorn::bench::statusKiB(p, "VmRSS:"));
    std::printf("\n| idle, news page open (%.0f s) | CPU | memory (RSS) |\n|---|---|---|\n", window);
    std::printf("| launcher process | %.2f %% | %.1f MiB |\n", (launcherCpu1 - launcherCpu0) / (window * 10.0),
                static_cast<double>(vorn::bench::statusKiB(pid, "VmRSS:")) / 1024.0);
    std::printf("| launcher and its %zu browser processes | %.2f %% | %.1f MiB |\n", tree.size() - 1,
                (cpu1 - cpu0) / (window * 10.0), static_cast<double>(treeRss) / 1024.0);
    stop(pid);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);

    // Downloading: a 4 GiB update (a sparse file of zeros, served as it is) added to the list;
    // the launcher's CPU over 4 s of its download, the news page open, at each rate, beside curl
    // alone at the same rate.
    {
        const fs::path big = demo / "site" / "update" / "big.vorn";
        std::ofstream(big, std::ios::binary).close();
        fs::resize_file(big, 4ull << 30);
        std::ifstream listIn(demo / "site" / "updatelist.json");
        std::string list((std::istreambuf_iterator<char>(listIn)), {});
        list = list.substr(0, list.rfind(']')) + R"(, {"id":3,"gfile":"big.vorn","atype":"folder"}])";
        std::ofstream(demo / "site" / "updatelist.json", std::ios::trunc) << list;
    }
    std::printf("\n| downloading, news page open (CPU over 4 s) | launcher | curl alone |\n|---|---|---|\n");
    for (const int mib : {5, 45, 200}) {
        const pid_t rated =
            vorn::bench::start({VORN_BENCH_TOOL, "serve", (demo / "site").string(), "--host", "127.0.0.1", "--port",
                                std::to_string(port), "--rate", std::to_string(mib * 1024)},
                               log.string());
        waitFor([&] { return vorn::bench::isListening(port); }, 10);
        std::error_code ec;
        for (const auto* leftover : {"update-3.vorn.part", "update-3.vorn.part.json"})
            fs::remove(game / "vorn" / "staging" / leftover, ec);
        const pid_t downloading = vorn::bench::start({launcher});
        waitFor([&] { return mainWindowShown(downloading); }, 60);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the run has reached the big update
        const double c0 = vorn::bench::cpuMillis(downloading);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const double c1 = vorn::bench::cpuMillis(downloading);
        stop(downloading);
        const pid_t curl = vorn::bench::start(
            {"curl", "-s", "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(port) + "/update/big.vorn"});
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double k0 = vorn::bench::cpuMillis(curl);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const double k1 = vorn::bench::cpuMillis(curl);
        stop(curl);
        std::printf("| %d MiB/s | %.1f %% | %.1f %% |\n", mib, (c1 - c0) / 40.0, (k1 - k0) / 40.0);
        ::kill(rated, SIGTERM);
        ::waitpid(rated, nullptr, 0);
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    fs::remove_all(demo);
    return 0;
}
