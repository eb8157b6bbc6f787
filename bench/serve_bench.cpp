// vorn-tool serve beside nginx (a sendfile server) on the same files: one 1 GiB file, and 100
// small files over one kept-alive connection, each fetched by curl (median of 3); and the
// reference server's peak memory. Usage: serve_bench
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace fs = std::filesystem;

namespace {

// The comparison depends on this exact path; an nginx installed elsewhere is treated as absent.
constexpr const char* kNginx = "/usr/sbin/nginx";

// Returns after the process has exited, so its files can be removed afterwards.
void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The kernel keeps this high-water mark per process and drops it at exit, so it has to be read
// before the server is stopped. Six characters are the length of the label; a line "VmHWM:  20480
// kB" gives 20480, and -1 means there was none.
long peakKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The time covers the whole curl process, its start-up included, which weighs more on the small
// files than on the big one. Of three runs the middle one counts, so a single slow run does not
// show.
double curlMedian(const std::vector<std::string>& args) {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) times.push_back(vorn::bench::run(args).seconds);
    return vorn::bench::median(times);
}

}  // namespace

int main() {
    const fs::path work = fs::temp_directory_path() / "vorn-serve-bench";
    fs::remove_all(work);
    const fs::path site = work / "site";
    fs::create_directories(site / "files" / "small");
    {
        // A sparse 1 GiB file: both servers read the same bytes (from the page cache).
        std::ofstream(site / "files" / "big.bin").close();
        // Growing the empty file leaves a hole of 1 GiB that reads as zeros and takes almost no
        // disk space.
        fs::resize_file(site / "files" / "big.bin", 1ull << 30);
    }
    for (int i = 0; i < 100; ++i) {
        // Each file is 10 KiB of one letter, and the letters repeat after 26 files: f0 and f26
        // both hold 'a'.
        std::ofstream(site / "files" / "small" / ("f" + std::to_string(i) + ".bin"), std::ios::binary)
            << std::string(10240, static_cast<char>('a' + i % 26));
    }
    const int servePort = vorn::bench::freePort();
    const pid_t serve = vorn::bench::start(
        {VORN_BENCH_TOOL, "serve", site.string(), "--host", "127.0.0.1", "--port", std::to_string(servePort)});
    while (!vorn::bench::isListening(servePort)) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // Stays -1 when there is no nginx. A failed spawn gives the same value, so the check further
    // down handles both cases alike.
    pid_t nginx = -1;
    int nginxPort = 0;
    if (fs::exists(kNginx)) {
        nginxPort = vorn::bench::freePort();
        fs::create_directories(work / "nginx" / "tmp");
        // The tool prints an nginx configuration for this site, and its standard output is
        // redirected into the file. The wait afterwards makes sure it is complete before nginx
        // reads it.
        const pid_t writer =
            vorn::bench::start({VORN_BENCH_TOOL, "serve", "--print-nginx-conf", site.string(), "--listen",
                                "127.0.0.1:" + std::to_string(nginxPort), "--upstream",
                                "127.0.0.1:" + std::to_string(servePort), "--standalone", (work / "nginx").string()},
                               (work / "nginx" / "nginx.conf").string());
        ::waitpid(writer, nullptr, 0);
        // Prefix, error log and configuration all point into the work directory, so the system's
        // own nginx setup is not used.
        nginx =
            vorn::bench::start({kNginx, "-p", (work / "nginx").string(), "-e", (work / "nginx" / "error.log").string(),
                                "-c", (work / "nginx" / "nginx.conf").string()});
        // Gives nginx up to 300 pauses of 10 ms, about 3 s, and then goes on either way.
        for (int i = 0; i < 300 && !vorn::bench::isListening(nginxPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    auto bigArgs = [](int port) {
        return std::vector<std::string>{"curl", "-s", "-o", "/dev/null",
                                        "http://127.0.0.1:" + std::to_string(port) + "/files/big.bin"};
    };
    // All 100 addresses go to one curl process through a config file, which lets it reuse its
    // connection; separate processes would connect anew each time. Every url line needs its own
    // output line, or the body would go to standard output. The port in the file name keeps the
    // lists of the two servers apart.
    auto smallArgs = [&](int port) {
        std::string cfg;
        for (int i = 0; i < 100; ++i)
            cfg += "url = \"http://127.0.0.1:" + std::to_string(port) + "/files/small/f" + std::to_string(i) +
                   ".bin\"\noutput = \"/dev/null\"\n";
        const fs::path file = work / ("curl-" + std::to_string(port) + ".cfg");
        std::ofstream(file) << cfg;
        return std::vector<std::string>{"curl", "-s", "--config", file.string()};
    };
    const double serveBig = curlMedian(bigArgs(servePort)), serveSmall = curlMedian(smallArgs(servePort));
    // The peak is read after both loads have run, so it covers them together. 1024 MiB divided by
    // 0.5 s prints as 2048 MiB/s.
    std::printf("vorn-tool serve: 1 GiB in %.2f s (%.0f MiB/s), 100 x 10 KiB in %.3f s, peak memory %.1f MiB\n",
                serveBig, 1024 / serveBig, serveSmall, static_cast<double>(peakKiB(serve)) / 1024.0);
    if (nginx > 0) {
        const double nginxBig = curlMedian(bigArgs(nginxPort)), nginxSmall = curlMedian(smallArgs(nginxPort));
        std::printf("nginx (sendfile): 1 GiB in %.2f s (%.0f MiB/s), 100 x 10 KiB in %.3f s\n", nginxBig,
                    1024 / nginxBig, nginxSmall);
        // The two ratios point in opposite directions: the first is a speed, where above 1 favours
        // vorn-tool, and the second is a time, where below 1 does. Times of 0.6 s against nginx's
        // 0.3 s on the big file give 0.50x.
        std::printf(
            "vorn-tool serve against nginx: %.2fx its speed on the big file, %.2fx its time for the small ones\n",
            nginxBig / serveBig, serveSmall / nginxSmall);
        stop(nginx);
    } else {
        std::printf("(nginx is not installed: no sendfile server to compare with)\n");
    }
    // Stopped before the directory it serves from is deleted.
    stop(serve);
    fs::remove_all(work);
    return 0;
}
