// The patch server's API, one operation at a time, and the file downloader.
#include <iostream>

#include "Commands.h"
#include "server/Download.h"
#include "server/ServerManager.h"

namespace vorn::tool {

namespace {

std::string Bool(bool b) { return b ? "true" : "false"; }

// Runs one server operation and prints its result as text. Each operation checks its argument
// count before it contacts the server, so a usage mistake sends no request.
int Api(const Args& args) {
    if (args.size() < 2) throw UsageError("expected URL_BASE OPERATION [ARGS...]");
    const std::string& base = args[0];
    const std::string& op = args[1];
    // The size check above keeps begin() + 2 in range; with exactly two arguments, rest is empty.
    const Args rest(args.begin() + 2, args.end());
    // Returns a reference into rest, which outlives every use of it below.
    auto one = [&]() -> const std::string& {
        if (rest.size() != 1) throw UsageError(op + " takes one argument");
        return rest[0];
    };
    auto none = [&]() {
        if (!rest.empty()) throw UsageError(op + " takes no argument");
    };
    std::string out;
    // The comma operator runs none() first, and its exception skips the call. Where one() supplies
    // an argument, it is likewise evaluated before the call.
    if (op == "GetStyle") none(), out = TServerManager::GetStyle(base);
    else if (op == "GetListFix") none(), out = TServerManager::GetListFix(base);
    else if (op == "GetVornAddress") none(), out = TServerManager::GetVornAddress(base);
    else if (op == "GetVornProc") none(), out = TServerManager::GetVornProc(base);
    else if (op == "GetArchivesJSON") none(), out = TServerManager::GetArchivesJSON(base);
    else if (op == "GetConfigJSON") out = TServerManager::GetConfigJSON(base, one());
    else if (op == "GetLastHash") out = TServerManager::GetLastHash(base, one());
    else if (op == "GetFileSandBox") out = TServerManager::GetFileSandBox(base, one());
    else if (op == "GetLastVersion") {
        none();
        auto v = TServerManager::GetLastVersion(base);
        // Two lines of output: the version, then the force-update value.
        out = v.Version + "\n" + v.ForceUpdate;
    } else if (op == "GetStatusServer") none(), out = TServerManager::GetStatusServer(base);
    else if (op == "GetStatusLive") out = Bool(TServerManager::GetStatusLive(base, one()));
    else if (op == "GetImageBG") none(), out = TServerManager::GetImageBG(base);
    else if (op == "GetOSecurity") none(), out = Bool(TServerManager::GetOSecurity(base));
    else if (op == "GetNewVesionZIP") none(), out = Bool(TServerManager::GetNewVesionZIP(base));
    else if (op == "SendLog") out = Bool(TServerManager::SendLog(base, one()));
    else throw UsageError("unknown operation " + op);
    std::cout << out << "\n";
    // A "false" answer also exits with 0, so scripts have to read the printed text.
    return 0;
}

// Progress and errors go to stderr, and the exit code is 0 or 1 according to DownloadFile's
// result.
int Download(const Args& args) {
    RequireArgs(args, 2, 3);
    TDownloader d;
    int last = -2;
    // Prints only when the status changes: statuses 1, 1, 2 give two lines, each with the size
    // reported at the first call of its run. The lambda holds last by reference, so last must live
    // until DownloadFile returns.
    d.OnProgress = [&](TDownloader&, int status, const std::string&, const std::string& size) {
        if (status == last) return;
        last = status;
        std::cerr << status << " " << size << "\n";
    };
    d.OnError = [](TDownloader&, const std::string& msg) { std::cerr << "error: " << msg << "\n"; };
    return d.DownloadFile(args[0], args[1], args.size() > 2 ? args[2] : std::string()) ? 0 : 1;
}

}  // namespace

void RegisterServerCommands(CommandTable& table) {
    table["api"] = {"api URL_BASE OPERATION [ARGS...]   (GetStyle, GetConfigJSON HASH, GetLastVersion, ...)", Api};
    table["download"] = {"download URL FILE [EXT]", Download};
}

}  // namespace vorn::tool
