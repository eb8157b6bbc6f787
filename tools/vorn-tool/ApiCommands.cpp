// The patch server's API, one operation at a time, and the file downloader.
#include <iostream>

#include "Commands.h"
#include "net/Downloader.h"
#include "api/PatchServerApi.h"

namespace vorn::tool {

namespace {

std::string bool(bool b) { return b ? "true" : "false"; }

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
    if (op == "GetStyle") none(), out = PatchServerApi::fetchStyle(base);
    else if (op == "GetListFix") none(), out = PatchServerApi::fetchListFix(base);
    else if (op == "GetVornAddress") none(), out = PatchServerApi::fetchVornAddress(base);
    else if (op == "GetVornProc") none(), out = PatchServerApi::fetchVornProcess(base);
    else if (op == "GetArchivesJSON") none(), out = PatchServerApi::fetchArchives(base);
    else if (op == "GetConfigJSON") out = PatchServerApi::fetchConfig(base, one());
    else if (op == "GetLastHash") out = PatchServerApi::fetchLastHash(base, one());
    else if (op == "GetFileSandBox") out = PatchServerApi::fetchSandboxList(base, one());
    else if (op == "GetLastVersion") {
        none();
        auto v = PatchServerApi::fetchLastVersion(base);
        out = v.version + "\n" + v.forceUpdate;
    } else if (op == "GetStatusServer") none(), out = PatchServerApi::fetchServerStatus(base);
    else if (op == "GetStatusLive") out = bool(PatchServerApi::isLiveOnline(base, one()));
    else if (op == "GetImageBG") none(), out = PatchServerApi::downloadBackground(base);
    else if (op == "GetOSecurity") none(), out = bool(PatchServerApi::downloadSecurityModule(base));
    else if (op == "GetNewVesionZIP") none(), out = bool(PatchServerApi::downloadLauncherUpdate(base));
    else if (op == "SendLog") out = bool(PatchServerApi::sendLog(base, one()));
    else throw UsageError("unknown operation " + op);
    std::cout << out << "\n";
    return 0;
}

int download(const Args& args) {
    requireArgs(args, 2, 3);
    Downloader d;
    int last = -2;
    d.onProgress = [&](Downloader&, int status, const std::string&, const std::string& size) {
        if (status == last) return;
        last = status;
        std::cerr << status << " " << size << "\n";
    };
    d.onError = [](Downloader&, const std::string& msg) { std::cerr << "error: " << msg << "\n"; };
    return d.download(args[0], args[1], args.size() > 2 ? args[2] : std::string()) ? 0 : 1;
}

}  // namespace

void registerApiCommands(CommandTable& table) {
    table["api"] = {"api URL_BASE OPERATION [ARGS...]   (GetStyle, GetConfigJSON HASH, GetLastVersion, ...)", api};
    table["download"] = {"download URL FILE [EXT]", download};
}

}  // namespace vorn::tool
