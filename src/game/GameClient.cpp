#include "game/GameClient.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>

#include "common/Text.h"
#include "game/OperatorPrograms.h"
#include "platform/CommandRunner.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Time.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"

namespace vorn::game {

namespace {

namespace fs = std::filesystem;

const char* const kClientLibraries[] = {"Resources.cps.dll", "Resources.lzma.dll", "msvcr100.dll", "msvcp100.dll",
                                        "sk4d.dll"};

std::string localTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    platform::localTime(t, tm);
    // The remainder keeps the part below one second: 1700000000123 ms gives 123.
    const int ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

}  // namespace

bool startClient(const std::string& fileName, const std::string& arguments, const std::string& folder,
                 platform::ChildProcess& process, uint32_t& processId) {
    const auto program = operatorProgram(fileName);
    if (!program) {
        store::EventLog::note("Refused to start the game program", program.reason());
        return false;
    }
    auto pid = platform::startElevated(program.value(), arguments, platform::pathFromText(folder));
    if (!pid) return false;
    process = platform::ChildProcess(*pid);
    processId = static_cast<uint32_t>(*pid);
    store::writeConfigPairs({"PID", std::to_string(*pid), "DateTime", localTimestamp()}, platform::dataFolder(),
                            "client.os");
    return true;
}

bool waitForExit(platform::ChildProcess& process) { return process.wait(); }

void deleteClientLibraries() {
    try {
        for (const char* name : kClientLibraries) {
            const fs::path path = platform::programFolder() / name;
            if (fs::exists(path)) {
                std::error_code ec;
                fs::remove(path, ec);  // a failed delete is ignored
            }
        }
    } catch (const std::exception& e) {
        store::EventLog::note(std::string("Error :") + e.what(), "Falha na tentativa de excluir as dlls");
    }
}

std::optional<std::string> clientArguments(store::LoginMode mode, const std::string& user,
                                           const std::string& password) {
    switch (mode) {
        case store::LoginMode::Plain: return "-1sak1";
        // The password comes before the user: "ana" with "x1" gives "-t:x1 ana -1rag1".
        case store::LoginMode::LoginPanel: return "-t:" + password + " " + user + " -1rag1";
        case store::LoginMode::None: break;
    }
    return std::nullopt;
}

void startLoginClient(const std::string& programName, const std::string& user, const std::string& password) {
    std::exception_ptr failure;
    try {
        store::writeConfigPairs({"user", user, "pass", password}, platform::dataFolder(), "start.json");
    } catch (...) {
        failure = std::current_exception();
    }
    const auto program = operatorProgram(programName);
    if (!program) {
        store::EventLog::note("Refused to start the game program", program.reason());
        if (failure) std::rethrow_exception(failure);
        return;
    }
    platform::commandRunner().start(
        platform::commandForProgram(program.value(),
                                    splitAtBlanks(*clientArguments(store::LoginMode::LoginPanel, user, password))),
        platform::programFolder());
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vorn::game
