// vorngrf: the GRF tool program. -merge for the launcher; -list, -extract, -pack and -repack for
// operators.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Grf.h"
#include "GrfFile.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: vorngrf -merge MAIN UPDATE\n"
                 "       vorngrf -list ARCHIVE\n"
                 "       vorngrf -extract ARCHIVE DIR\n"
                 "       vorngrf -pack DIR ARCHIVE\n"
                 "       vorngrf -repack ARCHIVE\n");
    return 2;
}

}  // namespace

// Exit codes: 0 for success, 1 when the work raised an error, 2 for a wrong command line. The
// counts compared below include the program's own name, so "-merge MAIN UPDATE" needs 4.
int main(int argc, char** argv) {
    const std::vector<vorngrf::fs::path> args = vorngrf::programArguments(argc, argv);
    if (args.size() < 2) return usage();
    const std::string cmd = vorngrf::shown(args[1]);
    try {
        if (cmd == "-merge" && args.size() == 4) {
            vorngrf::merge(args[2], args[3]);
        } else if (cmd == "-list" && args.size() == 3) {
            // The loop's reference to the entries member keeps the whole temporary archive alive
            // until the loop ends.
            for (const auto& e : vorngrf::readArchive(args[2]).entries)
                std::printf("%s\t%u\t%u\t0x%02X\n", e.name.c_str(), e.realSize, e.compressedSize, e.flags);
        } else if (cmd == "-extract" && args.size() == 4) {
            // Skipped names are reported but are no failure: the program still returns 0. A script
            // that needs a full extraction has to watch stderr as well.
            for (const auto& name : vorngrf::extractAll(args[2], args[3]))
                std::fprintf(stderr, "skipped (encrypted or unsafe name): %s\n", name.c_str());
        } else if (cmd == "-pack" && args.size() == 4) {
            vorngrf::pack(args[2], args[3]);
        } else if (cmd == "-repack" && args.size() == 3) {
            vorngrf::repack(args[2]);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorngrf: %s\n", e.what());
        return 1;
    }
    return 0;
}
