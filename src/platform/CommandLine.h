#pragma once
// The program's command-line arguments as UTF-8 text, whatever letters they hold (on Windows
// read from the wide command line, not from the 8-bit argv).
#include <string>
#include <vector>

namespace vorn::platform {

// The arguments after the program's name.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Standard input and output carry bytes as they are (no CR LF translation on Windows), and a
// console shows UTF-8 text as such.
void useBinaryStandardStreams();

}  // namespace vorn::platform
