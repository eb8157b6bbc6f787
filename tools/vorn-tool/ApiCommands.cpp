// The patch server's API, one operation at a time, and the file downloader.
#include <iostream>

#include "Commands.h"
#include "api/PatchServerApi.h"
#include "net/Downloader.h"

namespace vorn::tool {

namespace {

int api(const Args& args) {
    if (args.size() < 2) throw UsageError("expected URL_BASE OPERATION [ARGS...]");
    const std::string& base = args[0];
    const std::string& op = args[1];
    const Args rest(args.begin() + 2, args.end());
    auto one = [&]() -> const std::string& {
        if (rest.size() != 1) throw UsageError(op + " takes one argument");
        return rest[0];
    };
    auto none = [&]() {
        if (!rest.empty()) throw UsageError(op + " takes no argument");
    };
    std::string out;
    if (op == "GetStyle")
        none(), out = api::PatchServerApi::fetchStyle(base);
    else if (op == "GetListFix")
        none(), out = api::PatchServerApi::fetchListFix(base);
    else if (op == "GetVornAddress")
        none(), out = api::PatchServerApi::fetchVornAddress(base);
    else if (op == "GetVornProc")
        none(), out = api::PatchServerApi::fetchVornProcess(base);
    else if (op == "GetArchivesJSON")
        none(), out = api::PatchServerApi::fetchArchives(base);
    else if (op == "GetConfigJSON")
        out = api::PatchServerApi::fetchConfig(base, one());
    else if (op == "GetLastHash")
        out = api::PatchServerApi::fetchLastHash(base, one());
    else if (op == "GetFileSandBox")
        out = api::PatchServerApi::fetchSandboxList(base, one());
    else if (op == "GetLastVersion") {
        none();
        auto v = api::PatchServerApi::fetchLastVersion(base);
        out = v.version + "\n" + v.forceUpdate;
    } else if (op == "GetStatusServer")
        none(), out = api::PatchServerApi::fetchServerStatus(base);
    else if (op == "GetStatusLive")
        out = boolText(api::PatchServerApi::isLiveOnline(base, one()));
    else if (op == "GetImageBG")
        none(), out = api::PatchServerApi::downloadBackground(base);
    else if (op == "GetOSecurity")
        none(), out = boolText(api::PatchServerApi::downloadSecurityModule(base));
    else if (op == "GetNewVesionZIP")
        none(), out = boolText(api::PatchServerApi::downloadLauncherUpdate(base).has_value());
    else if (op == "SendLog")
        out = boolText(api::PatchServerApi::sendLog(base, one()));
    else
        throw UsageError("unknown operation " + op);
    std::cout << out << "\n";
    return 0;
}

int download(const Args& given) {
    // "--resume" anywhere after the address: FILE.part is kept and continued (range requests).
    Args args;
    bool resume = false;
    for (const auto& a : given) {
        if (a == "--resume")
            resume = true;
        else
            args.push_back(a);
    }
    requireArgs(args, 2, resume ? 2 : 3);
    int last = -2;
    const JobContext printing([&last](const JobReport& report) {
        const auto* progress = report.eventAs<net::TransferProgress>();
        if (!progress || progress->percent == last) return;
        last = progress->percent;
        std::cerr << progress->percent << " " << progress->sizeText << "\n";
    });
    const auto done =
        resume ? net::Downloader::downloadResumable(args[0], args[1], printing)
               : net::Downloader::download(args[0], args[1], args.size() > 2 ? args[2] : std::string(), printing);
    if (!done) std::cerr << "error: " << done.reason() << "\n";
    return done ? 0 : 1;
}

}  // namespace

void registerApiCommands(CommandTable& table) {
    table["api"] = {"api URL_BASE OPERATION [ARGS...]", api};
    table["download"] = {"download URL FILE [EXT]\ndownload URL FILE --resume", download};
}

}  // namespace vorn::tool
