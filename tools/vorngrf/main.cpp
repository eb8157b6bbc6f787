// vorngrf: the GRF tool program. -merge for the launcher; -list, -extract, -pack and -repack for
// operators.
#include <cstdio>
#include <cstring>
#include <string>

#include "Grf.h"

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

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    try {
        if (cmd == "-merge" && argc == 4) {
            vorngrf::merge(argv[2], argv[3]);
        } else if (cmd == "-list" && argc == 3) {
            for (const auto& e : vorngrf::readArchive(argv[2]).entries)
                std::printf("%s\t%u\t%u\t0x%02X\n", e.name.c_str(), e.realSize, e.compressedSize, e.flags);
        } else if (cmd == "-extract" && argc == 4) {
            for (const auto& name : vorngrf::extractAll(argv[2], argv[3]))
                std::fprintf(stderr, "skipped (encrypted or unsafe name): %s\n", name.c_str());
        } else if (cmd == "-pack" && argc == 4) {
            vorngrf::pack(argv[2], argv[3]);
        } else if (cmd == "-repack" && argc == 3) {
            vorngrf::repack(argv[2]);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorngrf: %s\n", e.what());
        return 1;
    }
    return 0;
}
