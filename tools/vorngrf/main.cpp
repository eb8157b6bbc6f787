// vorngrf: the GRF tool program. -merge for the launcher; -list, -extract, -pack and -repack for
// operators.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Grf.h"
#include "GrfFile.h"

namespace {

// Returns the exit code for a wrong command line, so callers can write `return usage()`. Work that
// fails ends with 1, success with 0.
int usage() {
    std::fprintf(stderr,
                 "usage: vorngrf -merge MAIN UPDATE [UPDATE ...]\n"
                 "       vorngrf -list ARCHIVE [--codepage N]\n"
                 "       vorngrf -extract ARCHIVE DIR [--codepage N]\n"
                 "       vorngrf -pack DIR ARCHIVE [--codepage N]\n"
                 "       vorngrf -repack ARCHIVE\n"
                 "(entry names are text in the client's code page: 949 unless --codepage names another)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<vorngrf::fs::path> args = vorngrf::programArguments(argc, argv);
    if (args.size() < 2) return usage();
    const std::string cmd = vorngrf::shown(args[1]);
    // --codepage N, anywhere after the command.
    unsigned codePage = vorngrf::kClientCodePage;
    // "-list a.grf --codepage 932" arrives as 5 arguments with the program's name and leaves as 3,
    // so the counts tested below need not know about the option. As the very last argument,
    // without a number, it is not recognised and stays in the list.
    for (size_t i = 2; i + 1 < args.size(); ++i) {
        if (vorngrf::shown(args[i]) != "--codepage") continue;
        const std::string number = vorngrf::shown(args[i + 1]);
        char* end = nullptr;
        const unsigned long value = std::strtoul(number.c_str(), &end, 10);
        // `end` must reach the closing zero, so "932x" is refused. "-1" wraps to a huge value and
        // fails the upper limit.
        if (number.empty() || *end != '\0' || value == 0 || value > 65535) return usage();
        codePage = static_cast<unsigned>(value);
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    try {
        // The counts include the program's name and the command: 4 means two paths.
        if (cmd == "-merge" && args.size() == 4) {
            vorngrf::merge(args[2], args[3]);
        } else if (cmd == "-merge" && args.size() > 4) {
            // Several updates in one pass, as one merge after the other would leave them.
            vorngrf::mergeMany(args[2], {args.begin() + 3, args.end()});
        } else if (cmd == "-list" && args.size() == 3) {
            // Names shown as UTF-8 text; one that is no text of the code page as it is stored.
            for (const auto& e : vorngrf::readArchive(args[2]).entries) {
                const auto path = vorngrf::pathOfArchiveName(e.name, codePage);
                std::string name = path ? vorngrf::shown(*path) : e.name;
                // pathOfArchiveName turned "\" into "/"; this restores the separator used in the
                // archive.
                std::replace(name.begin(), name.end(), '/', '\\');
                std::printf("%s\t%u\t%u\t0x%02X\n", name.c_str(), e.realSize, e.compressedSize, e.flags);
            }
        } else if (cmd == "-extract" && args.size() == 4) {
            // extractAll returns the names it left out. They are reported, but the exit code stays
            // 0.
            for (const auto& name : vorngrf::extractAll(args[2], args[3], codePage))
                std::fprintf(stderr, "skipped (encrypted or unsafe name): %s\n", name.c_str());
        } else if (cmd == "-pack" && args.size() == 4) {
            vorngrf::pack(args[2], args[3], codePage);
        } else if (cmd == "-repack" && args.size() == 3) {
            vorngrf::repack(args[2]);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        // GrfError and other standard exceptions end here as one line of text.
        std::fprintf(stderr, "vorngrf: %s\n", e.what());
        return 1;
    }
    return 0;
}
