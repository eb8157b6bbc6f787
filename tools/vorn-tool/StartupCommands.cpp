// The preparation worker without windows, and the reference patch server.
#include <unistd.h>

#include <iostream>

#include "Commands.h"
#include "common/Error.h"
#include "platform/Paths.h"
#include "startup/Preparation.h"

namespace vorn::tool {

namespace {

// Prints each step as the splash would show it.
class PrintingSteps : public ISplashSteps {
public:
    void Status(const std::string& text, int) override { std::cout << "status " << text << std::endl; }
    void DownloadProgress(int status) override { std::cout << "progress " << status << std::endl; }
    void Error(const std::string& message) override {
        std::cout << "error " << message << std::endl;
        failed = true;
    }
    void Finish(TSplashContext& context) override {
        std::cout << "finish live=" << (context.StatusLive ? "true" : "false") << std::endl;
    }
    bool failed = false;
};

int Prepare(const Args& args) {
    if (args.empty()) throw UsageError("expected URL_BASE");
    TSplashContext context;
    context.FUrlServidor = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--token" && i + 1 < args.size()) context.FToken = args[++i];
        else if (args[i] == "--channel" && i + 1 < args.size()) context.ChannelTwitch = args[++i];
        else throw UsageError("unknown argument " + args[i]);
    }
    // The launcher works in its program folder.
    if (::chdir(platform::ProgramFolder().c_str()) != 0) throw Error("Cannot enter the program folder");
    PrintingSteps steps;
    TPreparationWorker::Run(context, steps);
    return steps.failed ? 1 : 0;
}

}  // namespace

int Serve(const Args& args);  // PatchServer.cpp

void RegisterStartupCommands(CommandTable& table) {
    table["prepare"] = {"prepare URL_BASE [--token TOKEN] [--channel NAME]", Prepare};
    table["serve"] = {"serve SITE [--port PORT] [--host ADDRESS] [--delay-ms N]", Serve};
}

}  // namespace vorn::tool
