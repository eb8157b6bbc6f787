/*
 * Takes the arguments from the wide command line instead of the narrow argv, and puts the standard
 * streams in binary mode so that the runtime leaves line ends alone.
 */
#include "platform/CommandLine.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/windows/WinText.h"

namespace vorn::platform {

std::vector<std::string> commandLineArguments(int, char**) {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    // Starts at 1 because the first entry is the program itself.
    for (int i = 1; i < count; ++i) out.push_back(win::narrow(args[i]));
    ::LocalFree(args);
    return out;
}

void useBinaryStandardStreams() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace vorn::platform
