// The preparation worker without windows, and the reference patch server.

#include <iostream>

#include "CommandLine.h"
#include "common/Error.h"
#include "platform/Paths.h"
#include "startup/PreparationWorker.h"
#include "startup/StartupContext.h"

namespace vorn::tool {

namespace {

int prepare(const Args& args) {
    // The options below are bound to this object's fields, so parsing writes straight into it
    // before the worker receives it.
    startup::StartupContext context;
    CommandLine line;
    line.app().add_option("URL_BASE", context.serverUrl)->required();
    line.app().add_option("--token", context.token);
    line.app().add_option("--channel", context.liveChannel);
    line.withPublicKey();
    line.parse(args);
    // The launcher works in its program folder.
    std::error_code ec;
    // The error_code form does not throw, so the failure is checked by hand. It is raised ahead of
    // the try block below and reaches main, not the "error" line.
    std::filesystem::current_path(platform::programFolder(), ec);
    if (ec) throw Error("Cannot enter the program folder");
    // Each step as the splash would show it.
    const JobContext printing([](const JobReport& report) {
        // A report without download progress counts as a status line. std::endl flushes each line,
        // so a program reading through a pipe sees the steps as they happen.
        if (const auto* progress = report.eventAs<startup::FixDownloadProgress>())
            std::cout << "progress " << progress->percent << std::endl;
        else
            std::cout << "status " << report.text << std::endl;
    });
    try {
        startup::PreparationWorker::run(context, printing);
    } catch (const std::exception& e) {
        // Failures go to the same stream as the progress, so a reader of standard output sees the
        // run close with either "error" or "finish".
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
        "serve --print-nginx-conf SITE [--listen [ADDRESS:]PORT] [--upstream HOST:PORT] [--standalone FOLDER]",
        serve};
}

}  // namespace vorn::tool
