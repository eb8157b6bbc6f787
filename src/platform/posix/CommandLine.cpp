/*
 * Passes on the arguments after the program name; the standard streams need no change here.
 */
#include "platform/CommandLine.h"

namespace vorn::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void useBinaryStandardStreams() {}

}  // namespace vorn::platform
