// The preparation worker without windows, and the reference patch server.

#include <iostream>

#include "Commands.h"
#include "common/Error.h"
#include "platform/Paths.h"
#include "startup/PreparationWorker.h"
#include "startup/StartupContext.h"

namespace vorn::tool {

namespace {

int prepare(const Args& given) {
    const Args args = takePublicKeyOption(given);
    if (args.empty()) throw UsageError("expected URL_BASE");
    startup::StartupContext context;
    context.serverUrl = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--token" && i + 1 < args.size())
            context.token = args[++i];
        else if (args[i] == "--channel" && i + 1 < args.size())
            context.liveChannel = args[++i];
        else
            throw UsageError("unknown argument " + args[i]);
    }
    // The launcher works in its program folder.
    std::error_code ec;
    std::filesystem::current_path(platform::programFolder(), ec);
    if (ec) throw Error("Cannot enter the program folder");
    // Each step as the splash would show it.
    const JobContext printing([](const JobReport& report) {
        if (const auto* progress = report.eventAs<startup::FixDownloadProgress>())
            std::cout << "progress " << progress->percent << std::endl;
        else
            std::cout << "status " << report.text << std::endl;
    });
    try {
        startup::PreparationWorker::run(context, printing);
    } catch (const std::exception& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    std::cout << "finish live=" << (context.liveOnline ? "true" : "false") << std::endl;
    return 0;
}

}  // namespace

int serve(const Args& args);  // PatchServer.cpp

void registerStartupCommands(CommandTable& table) {
    table["prepare"] = {"prepare URL_BASE [--token TOKEN] [--channel NAME] [--public-key KEY]", prepare};
    table["serve"] = {
        "serve SITE [--port PORT] [--host ADDRESS] [--delay-ms N] [--rate KIB_PER_S] [--channel-port PORT "
        "[--admin-port PORT]]\n"
        "  vorn-tool serve --print-nginx-conf SITE [--listen PORT] [--upstream HOST:PORT]",
        serve};
}

}  // namespace vorn::tool
