// The downloader against the curl command on the same 1 GiB body from a loopback server:
// throughput writing a file, throughput of curl without the disk, and the downloader's peak
// memory. Usage: download_bench [SIZE_MIB] [ROUNDS]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "BenchSupport.h"
#include "net/HttpClient.h"

using namespace vorn::bench;

int main(int argc, char** argv) {
    // The size is given in MiB and shifted to bytes, so 1024 becomes 1 GiB.
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t total = mib << 20;

    std::string block(1 << 20, '\0');
    // The cast keeps bits 24 to 31 of the product, which spreads neighbouring values: index 1
    // gives 0x9E and index 2 gives 0x3C. The content is the same on each run.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 24);

    Server server;
    // The handlers hold the block by reference. It is declared before the server, so it outlives
    // the thread that reads it.
    server.http().Get("/file.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(total, "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // The body is the 1 MiB block repeated, and one call writes
                                     // at most up to the end of the block. Offset 1,500,000 falls
                                     // at 451,424 within the block, so at most 597,152 bytes go
                                     // out before the library asks for the next offset.
                                     const size_t n = std::min(length, block.size() - offset % block.size());
                                     return sink.write(block.data() + offset % block.size(), n);
                                 });
    });
    // The same body resumable (an ETag, ranges answered), whose next answer may break halfway.
    std::atomic<bool> breakNext{false};
    server.http().Get("/package.bin", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_header("ETag", "\"bench\"");
        // Reading and clearing the flag is one step, so a single request takes the break and the
        // following one is served whole. The result is captured by value because the content
        // provider runs after this handler has returned.
        const bool cut = breakNext.exchange(false);
        // Ranges are honoured only when the client names the current ETag. Otherwise they are
        // cleared, since the library would apply them after the handler, and the client gets the
        // body from the start.
        if (req.get_header_value("If-Range") != "\"bench\"") const_cast<httplib::Request&>(req).ranges.clear();
        res.set_content_provider(total, "application/octet-stream",
                                 [&, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Returning false makes the library abandon the response,
                                     // leaving the client with fewer bytes than announced.
                                     if (cut && offset >= total / 2) return false;  // the connection drops
                                     const size_t n = std::min(length, block.size() - offset % block.size());
                                     return sink.write(block.data() + offset % block.size(), n);
                                 });
    });
    server.start();
    const std::string url = server.url() + "/file.bin";
    // BENCH_DIR chooses the disk that is measured; without it the system's temporary directory is
    // used.
    const char* dir = std::getenv("BENCH_DIR");
    const auto out =
        std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / "vorn-download-bench.bin";

    struct Contender {
        const char* name;
        std::vector<std::string> argv;
    };
    // The names are also the keys of the result maps, and the summary looks three of them up by
    // literal text, so a renamed entry has to be renamed there too.
    const std::vector<Contender> contenders = {
        {"vorn-tool download", {VORN_BENCH_TOOL, "download", url, out.string()}},
        {"vorn-tool download --resume",
         {VORN_BENCH_TOOL, "download", server.url() + "/package.bin", out.string(), "--resume"}},
        {"curl -o FILE", {"curl", "-s", "-o", out.string(), url}},
        {"curl -o /dev/null", {"curl", "-s", "-o", "/dev/null", url}},
    };
    std::map<std::string, std::vector<double>> rates;
    std::map<std::string, long> peak;
    for (int r = 0; r < rounds; ++r) {
        // Each round starts with another contender, so none always follows the same neighbour.
        for (size_t k = 0; k < contenders.size(); ++k) {
            // With four contenders, round 0 runs 0, 1, 2, 3 and round 1 runs 1, 2, 3, 0.
            const auto& c = contenders[(k + static_cast<size_t>(r)) % contenders.size()];
            // Removing the file makes each contender create it anew instead of overwriting or
            // continuing an earlier one.
            std::filesystem::remove(out);
            RunResult res = run(c.argv);
            // A failed transfer has no meaningful rate, so it ends the benchmark instead of
            // entering the median.
            if (res.status != 0) {
                std::fprintf(stderr, "%s failed (status %d)\n", c.name, res.status);
                return 1;
            }
            // 1024 MiB in 0.5 s is recorded as 2048 MiB/s.
            rates[c.name].push_back(static_cast<double>(total) / (1 << 20) / res.seconds);
            // Memory keeps the highest value over the rounds, while speed is reported as the
            // median.
            peak[c.name] = std::max(peak[c.name], res.maxRssKiB);
        }
    }
    std::filesystem::remove(out);

    // A package download broken at 50 %, then continued: the time of the second run against a
    // whole download of the same package.
    std::vector<double> resumes, wholes;
    // The broken run and the continuing run use the same address and output path, which is how the
    // second finds what the first left behind.
    const std::vector<std::string> resumable = {VORN_BENCH_TOOL, "download", server.url() + "/package.bin",
                                                out.string(), "--resume"};
    for (int r = 0; r < rounds; ++r) {
        std::filesystem::remove(out);
        // Set directly before the run. Since run() waits for its child, the first request takes
        // the break and the next command gets an unbroken answer.
        breakNext = true;
        if (run(resumable).status == 0) std::fprintf(stderr, "the broken transfer did not fail\n");
        RunResult rest = run(resumable);
        if (rest.status != 0) return 1;
        resumes.push_back(rest.seconds);
        // With the finished file gone, the next run measures a whole download through the same
        // resumable path.
        std::filesystem::remove(out);
        wholes.push_back(run(resumable).seconds);
    }
    std::filesystem::remove(out);
    // Leftovers of a partial download beside the output; removing a file that does not exist is no
    // error here.
    std::filesystem::remove(out.string() + ".part");
    std::filesystem::remove(out.string() + ".part.json");

    std::printf("download of %zu MiB from 127.0.0.1, %d rounds (median MiB/s, peak RSS)\n", mib, rounds);
    for (const auto& c : contenders)
        std::printf("  %-28s %8.0f MiB/s  %6.1f MiB\n", c.name, median(rates[c.name]), peak[c.name] / 1024.0);
    // Both ratios divide the downloader's rate by curl's, so a value above 1 means the downloader
    // was faster.
    const double ours = median(rates["vorn-tool download"]);
    std::printf("  vs curl -o FILE: %.2f   vs curl -o /dev/null: %.2f\n", ours / median(rates["curl -o FILE"]),
                ours / median(rates["curl -o /dev/null"]));
    std::printf("resumable package broken at 50 %%: continuing takes %.2f s, a whole download %.2f s (median)\n",
                median(resumes), median(wholes));
    return 0;
}
