// A patch server's site made and checked by commands: `site init` lays out every file the
// reference server answers from, `site add-update` and `site add-fix` put an update or a list fix
// in with the next id, `site set-module` the game's security module with its fingerprint, and
// `site check` reports what would make launchers refuse or misbehave.
#include <algorithm>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>

#include "CommandLine.h"
#include "SiteCheck.h"
#include "SiteRoutes.h"
#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Signing.h"
#include "common/Text.h"
#include "platform/Crypto.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Zip.h"
#include "startup/PreparationWorker.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"

namespace vorn::tool {

namespace {

namespace fs = std::filesystem;
namespace sm = api::signed_material;

constexpr const char* kSiteFolders[] = {"update", "fix", "files", "news", "new-version", "img"};

// --- site init -------------------------------------------------------------------------------

const char* const kNewsPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>News</title></head>\n"
    "<body style=\"background:#111;color:#eee;font-family:sans-serif\">\n"
    "<h1>Welcome</h1>\n<p>Your server's news go here (site/news/index.html).</p>\n</body></html>\n";

int init(const Args& args) {
    CommandLine line;
    std::string folder, url = "http://127.0.0.1:8080";
    line.app().add_option("DIR", folder)->required();
    line.app().add_option("--url", url);
    line.parse(args);
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (!platform::isHttpAddress(url)) throw UsageError("--url expects an http or https address");
    const fs::path site = platform::pathFromText(folder);
    std::error_code ec;
    if (fs::exists(site, ec) && !fs::is_empty(site, ec))
        throw Error("\"" + folder + "\" is not empty; site init writes only into a new or empty folder");
    for (const char* sub : kSiteFolders) fs::create_directories(site / sub);

    store::writeConfigPairs({"URL_BASE", url, "Token", "", "GRF_NAME", "data.grf", "GAME_EXE", "game.exe", "LOGIN_GAME",
                             "0", "MAX_CLIENTS", "2", "SECURITY", "", "SOCKET_PORT", "0"},
                            site, "config.json");
    store::writeConfigPairs({"SCREEN_W",     "1200",
                             "SCREEN_H",     "720",
                             "STATUS_W",     "800",
                             "STATUS_H",     "40",
                             "STATUS_X",     "200",
                             "STATUS_Y",     "650",
                             "STATUS_COLOR", "#FFFFFF",
                             "STATUS_ALIGN", "1",
                             "NEWS_W",       "800",
                             "NEWS_H",       "480",
                             "NEWS_X",       "200",
                             "NEWS_Y",       "120",
                             "URL_NEWS",     url + "/news/index.html"},
                            site, "vorn.style");
    const std::vector<std::pair<const char*, std::string>> files = {
        {"version.json", "{\"version\":\"1.0.0.0\",\"force_update\":0}\n"},
        {"status.txt", "on\n"},
        {"updatelist.json", "[]\n"},
        {"listfix.json", "[]\n"},
        {"archives.json", "[]\n"},
        {"address.txt", ""},
        {"vornproc.txt", ""},
        {"lasthash.txt", ""},
        {"live.txt", ""},
        {"news/index.html", kNewsPage},
    };
    for (const auto& [name, text] : files) platform::writeFileAtomic(site / platform::pathFromText(name), text);
    std::cout << "site laid out in " << platform::pathText(site) << "\n"
              << "still needed: vornsecurity.zip (the game's security module), img/bg.png (1200 x 720), the game's\n"
              << "values in config.json (vorn-tool config put " << platform::pathText(site / "config.json")
              << " GAME_EXE ...); then vorn-tool site check\n";
    return 0;
}

// --- site add-update -------------------------------------------------------------------------

// The list's text with `entry` added as its last element, every byte before it kept.
std::string withEntryAppended(const std::string& text, const std::string& entry) {
    const auto close = text.find_last_of(']');
    if (close == std::string::npos) throw Error("updatelist.json is not a JSON array");
    const std::string before = text.substr(0, close);
    const bool empty = before.find_first_not_of(" \t\r\n[") == std::string::npos;
    size_t end = before.find_last_not_of(" \t\r\n");
    const std::string head = before.substr(0, end + 1);
    return head + (empty ? "\n  " : ",\n  ") + entry + "\n" + text.substr(close);
}

int addUpdate(const Args& args) {
    CommandLine line;
    std::string folder, file, grf;
    int engine = 0;
    line.app().add_option("SITE", folder)->required();
    line.app().add_option("FILE", file)->required();
    line.app().add_option("--grf", grf, "the archive a GRF update merges into (default: the configuration's GRF_NAME)");
    line.app()
        .add_option("--engine", engine, "0 merges through the GRF library, 1 through the GRF program")
        ->check(CLI::Range(0, 1));
    line.parse(args);
    const fs::path site = platform::pathFromText(folder), update = platform::pathFromText(file);
    const fs::path list = site / "updatelist.json";
    if (!platform::fileExists(list)) throw Error("\"" + folder + "\" has no updatelist.json (vorn-tool site init)");
    if (!platform::fileExists(update)) throw Error("\"" + file + "\" does not exist");
    const std::string name = platform::pathText(update.filename());
    const std::string ext = asciiLower(platform::extensionAsWritten(name));
    if (ext != ".grf" && ext != ".vorn") throw UsageError("an update is a .grf patch or a .vorn archive");
    if (!grf.empty() && ext != ".grf") throw UsageError("--grf is for .grf updates");
    // Launchers refuse an archive outside the game folder: refused here first.
    if (!grf.empty() && !platform::isContainedRelativePath(platform::fromBackslashName(grf)))
        throw UsageError("--grf must name an archive inside the game folder, such as data.grf (\"" + grf +
                         "\" leaves it)");

    const std::string text = platform::readFileBytes(list);
    const auto entries = tryParseJson(text);
    if (!entries || !entries->is_array()) throw Error("updatelist.json is not a JSON array");
    // Ids rise from 1: a ledger that recorded nothing counts as having reached 0.
    const int64_t next = std::max<int64_t>(sm::highestListId(*entries) + 1, 1);
    for (const auto& entry : *entries)
        if (entry.is_object() && entry.contains("gfile") && jsonValueText(entry["gfile"]) == name)
            throw Error("updatelist.json already has an update named \"" + name + "\"; give the new one its own name");
    if (platform::fileExists(site / "update" / update.filename()))
        throw Error("update/" + name + " exists already; give the new update its own name");

    Json entry = Json::object();
    entry["id"] = next;
    entry["gfile"] = name;
    entry["atype"] = ext == ".grf" ? "grf" : "folder";
    if (ext == ".grf") {
        entry["engine"] = engine;
        if (!grf.empty()) entry["mainGrf"] = grf;
    }
    fs::create_directories(site / "update");
    platform::copyFile(update, site / "update" / update.filename());
    platform::writeFileAtomic(list, withEntryAppended(text, jsonCompact(entry)));
    std::cout << "update " << next << ": " << name << "\n";
    if (platform::fileExists(site / "updatelist.json.sig"))
        std::cout << "the list changed: sign the site again (vorn-tool sign site KEYFILE SITE)\n";
    return 0;
}

// --- site add-fix, site set-module --------------------------------------------------------

// The site's URL_BASE from its sealed configuration.
std::string siteAddress(const fs::path& site) {
    const std::string base = store::readConfigValue("URL_BASE", site, "config.json");
    if (!platform::isHttpAddress(base))
        throw Error(
            "config.json of the site has no http(s) URL_BASE (vorn-tool config put SITE/config.json URL_BASE ...)");
    return base;
}

int addFix(const Args& args) {
    CommandLine line;
    std::string folder, files, name;
    line.app().add_option("SITE", folder)->required();
    line.app().add_option("DIR", files, "the files of the fix, laid out as in the game folder")->required();
    line.app().add_option("--name", name, "the zip's name in fix/ (default: DIR's name)");
    line.parse(args);
    const fs::path site = platform::pathFromText(folder), source = platform::pathFromText(files);
    if (!fs::is_directory(source)) throw Error("\"" + files + "\" is not a folder");
    if (name.empty()) name = platform::pathText(fs::absolute(source).lexically_normal().filename());
    if (platform::nameExtension(name) != ".zip") name += ".zip";
    if (!platform::isContainedRelativePath(platform::pathFromText(name)) || name.find('/') != std::string::npos)
        throw UsageError("--name must be a plain file name");
    const fs::path list = site / "listfix.json", zip = site / "fix" / platform::pathFromText(name);
    if (!platform::fileExists(list)) throw Error("\"" + folder + "\" has no listfix.json (vorn-tool site init)");
    if (platform::fileExists(zip)) throw Error("fix/" + name + " exists already; give the new fix its own name");
    const std::string text = platform::readFileBytes(list);
    const auto entries = tryParseJson(text);
    if (!entries || !entries->is_array()) throw Error("listfix.json is not a JSON array");
    const std::string base = siteAddress(site);
    const int64_t next = std::max<int64_t>(sm::highestListId(*entries) + 1, 1);
    platform::packZip(source, zip);
    // What the start refuses of a fix (the launcher's own files, names twice as Windows compares
    // them) is refused here, before the list names it.
    if (const Status unpacks = platform::checkZip(zip, startup::listFixRules()); !unpacks) {
        std::error_code ec;
        fs::remove(zip, ec);
        throw Error("launchers would refuse this fix (" + unpacks.reason() +
                    "): a fix brings game files and the skin's pictures (vorn/img/), never the launcher's own files");
    }
    Json entry = Json::object();
    entry["id"] = next;
    entry["url_fix"] = base + "/fix/" + name;
    platform::writeFileAtomic(list, withEntryAppended(text, jsonCompact(entry)));
    std::cout << "fix " << next << ": fix/" << name << "\n";
    return 0;
}

int setModule(const Args& args) {
    CommandLine line;
    std::string folder, file;
    line.app().add_option("SITE", folder)->required();
    line.app().add_option("FILE", file, "the game's vornsecurity.dll")->required();
    line.parse(args);
    const fs::path site = platform::pathFromText(folder), module = platform::pathFromText(file);
    if (!platform::fileExists(module)) throw Error("\"" + file + "\" does not exist");
    if (!platform::fileExists(site / "config.json"))
        throw Error("\"" + folder + "\" has no config.json (vorn-tool site init)");
    // The zip holds the module under the name launchers unpack it by: packed from a folder of its
    // own, which goes however the packing ends.
    unsigned char random[8];
    platform::randomBytes(random, sizeof(random));
    struct Staging {
        fs::path folder;
        ~Staging() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } staging{fs::temp_directory_path() / ("vorn-module-" + hexUpper(random, sizeof(random)))};
    fs::create_directories(staging.folder);
    platform::copyFile(module, staging.folder / "vornsecurity.dll");
    const std::string fingerprint = store::fileFingerprint(module);
    platform::packZip(staging.folder, site / "vornsecurity.zip");
    store::changeConfigValues({"HASH_SECURITY", fingerprint}, site, "config.json");
    std::cout << "vornsecurity.zip, HASH_SECURITY " << fingerprint << "\n";
    return 0;
}

int site(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    const Args rest(args.begin() + 1, args.end());
    if (args[0] == "init") return init(rest);
    if (args[0] == "add-update") return addUpdate(rest);
    if (args[0] == "add-fix") return addFix(rest);
    if (args[0] == "set-module") return setModule(rest);
    if (args[0] == "check") return checkSite(rest);
    throw UsageError("unknown subcommand " + args[0]);
}

}  // namespace

void registerSiteCommands(CommandTable& table) {
    table["site"] = {
        "site init DIR [--url URL_BASE]\n"
        "site add-update SITE FILE [--grf NAME] [--engine 0|1]\n"
        "site add-fix SITE DIR [--name NAME]\n"
        "site set-module SITE FILE\n"
        "site check SITE [--public-key KEY]",
        site};
}

}  // namespace vorn::tool
