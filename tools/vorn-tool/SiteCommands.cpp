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
                             "STATUS_H",     "24",
                             "STATUS_X",     "200",
                             "STATUS_Y",     "660",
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

// --- site check ------------------------------------------------------------------------------

// What a check found: problems make launchers fail or refuse; notes are worth a look.
struct Findings {
    std::vector<std::string> problems, notes;
    void problem(const std::string& text) { problems.push_back(text); }
    void note(const std::string& text) { notes.push_back(text); }
};

// The pixel size of a PNG, GIF or JPEG picture; nothing for another format or a damaged file.
std::optional<std::pair<int, int>> pictureSize(const std::string& b) {
    auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        return std::pair{static_cast<int>(u(16) << 24 | u(17) << 16 | u(18) << 8 | u(19)),
                         static_cast<int>(u(20) << 24 | u(21) << 16 | u(22) << 8 | u(23))};
    if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0))
        return std::pair{u(6) | u(7) << 8, u(8) | u(9) << 8};
    if (b.size() >= 4 && u(0) == 0xFF && u(1) == 0xD8) {
        for (size_t i = 2; i + 9 < b.size();) {
            if (u(i) != 0xFF) return std::nullopt;
            const int marker = u(i + 1);
            const size_t length = u(i + 2) << 8 | u(i + 3);
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) return std::pair{u(i + 7) << 8 | u(i + 8), u(i + 5) << 8 | u(i + 6)};
            i += 2 + length;
        }
    }
    return std::nullopt;
}

std::string sizeText(const std::pair<int, int>& size) {
    return std::to_string(size.first) + " x " + std::to_string(size.second);
}

// The members of an enciphered file of the site as texts, or nothing when it cannot be read.
std::optional<Json> sealedObject(const fs::path& file, Findings& found) {
    try {
        const auto object = tryParseJson(store::readEncipheredText(file));
        if (object && object->is_object()) return object;
    } catch (const std::exception&) {
    }
    found.problem(platform::pathText(file.filename()) +
                  " cannot be read: seal it with this build's vorn-tool config seal (the same cipher key as the "
                  "launcher)");
    return std::nullopt;
}

bool isWholeNumber(const std::string& text, long min, long max) {
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
    try {
        const long value = std::stol(text);
        return value >= min && value <= max;
    } catch (const std::exception&) {
        return false;
    }
}

// An address of this site (URL_BASE + "/..."): the site file it serves must exist.
void checkSiteAddress(const fs::path& site, const std::string& base, const std::string& key, const std::string& address,
                      Findings& found) {
    if (address.empty()) return;
    if (!platform::isHttpAddress(address)) {
        found.problem(key + " must be an http or https address (it is \"" + address + "\")");
        return;
    }
    if (base.empty() || !address.starts_with(base + "/")) return;
    if (const auto file = siteFileOfAddress(site, address); file && !platform::fileExists(*file))
        found.problem(key + " names " + address + ", but the site has no " +
                      platform::genericPathText(file->lexically_relative(site)));
}

void checkConfiguration(const fs::path& site, const Json& config, Findings& found) {
    const std::string base = jsonMemberText(config, "URL_BASE");
    if (!platform::isHttpAddress(base) || base.ends_with("/"))
        found.problem(
            "config.json: URL_BASE must be the server's http or https address without a trailing / (it is \"" + base +
            "\")");
    const std::string grf = jsonMemberText(config, "GRF_NAME");
    if (grf.empty() || !platform::isContainedRelativePath(platform::fromBackslashName(grf)))
        found.problem("config.json: GRF_NAME must name the client's main archive inside the game folder");
    const std::string exe = jsonMemberText(config, "GAME_EXE");
    const fs::path exePath = platform::fromBackslashName(exe);
    if (exe.empty() || !platform::isContainedRelativePath(exePath) ||
        asciiLower(platform::pathText(*exePath.begin())) == "vorn")
        found.problem("config.json: GAME_EXE must name the game's program inside the game folder, outside vorn/");
    else if (exePath.has_parent_path())
        found.note("config.json: GAME_EXE is in a subfolder; the client limit counts programs by their name alone");
    const std::string login = jsonMemberText(config, "LOGIN_GAME");
    if (login != "0" && login != "-1")
        found.problem("config.json: LOGIN_GAME must be 0 (plain start) or -1 (login panel); with \"" + login +
                      "\" Play starts nothing");
    if (!isWholeNumber(jsonMemberText(config, "MAX_CLIENTS"), 1, 1000))
        found.problem("config.json: MAX_CLIENTS must be a whole number from 1 (it is \"" +
                      jsonMemberText(config, "MAX_CLIENTS") + "\")");
    const std::string port = jsonMemberText(config, "SOCKET_PORT");
    if (!port.empty() && !isWholeNumber(port, 0, 65535))
        found.problem("config.json: SOCKET_PORT must be a port from 1 to 65535, or 0 for no command channel");
    for (const char* key : {"IMAGE_SPLASH", "IMAGE_ADS", "LINK_IMAGE_ADS", "URL_DATA", "URL_DATA_SERVER"})
        checkSiteAddress(site, base, key, jsonMemberText(config, key), found);
    const std::string security = jsonMemberText(config, "HASH_SECURITY");
    if (!security.empty() &&
        (security.size() != 96 || security.find_first_not_of("0123456789ABCDEF") != std::string::npos))
        found.problem("config.json: HASH_SECURITY must be the module's vorn-tool fingerprint (96 hexadecimal digits)");
}

// The security module's zip must hold vornsecurity.dll, whose fingerprint the configuration gives.
void checkSecurityModule(const fs::path& site, const std::optional<Json>& config, Findings& found) {
    const fs::path module = site / "vornsecurity.zip";
    if (!platform::fileExists(module)) return;  // reported with the required files
    const auto dll = platform::readZipEntry(module, "vornsecurity.dll", "", 256u << 20);
    if (!dll) {
        found.problem("vornsecurity.zip must hold vornsecurity.dll at its top (it unpacks into vorn/)");
        return;
    }
    if (!config) return;
    const std::string expected = jsonMemberText(*config, "HASH_SECURITY");
    // The fingerprint is taken of a file: the module goes into a temporary one for it.
    const platform::TemporaryFile unpacked(fs::temp_directory_path() / "vornsecurity.dll");
    platform::writeFileBytes(unpacked.path(), *dll);
    const std::string actual = store::fileFingerprint(unpacked.path());
    if (expected.empty())
        found.note("config.json has no HASH_SECURITY: launchers fetch the module at every start (its fingerprint is " +
                   actual + ")");
    else if (expected != actual)
        found.problem(
            "config.json: HASH_SECURITY is not the fingerprint of the vornsecurity.dll in vornsecurity.zip (" + actual +
            "): launchers fetch the module at every start");
}

void checkStyle(const fs::path& site, const std::string& base, const Json& style, Findings& found) {
    for (const char* key : {"SCREEN_W", "SCREEN_H"}) {
        const std::string value = jsonMemberText(style, key);
        if (!value.empty() && !isWholeNumber(value, 1, 100000))
            found.problem(std::string("vorn.style: ") + key + " must be a whole number of pixels");
    }
    checkSiteAddress(site, base, "vorn.style: URL_NEWS", jsonMemberText(style, "URL_NEWS"), found);
    const std::string width = jsonMemberText(style, "SCREEN_W"), height = jsonMemberText(style, "SCREEN_H");
    const std::pair<int, int> window{isWholeNumber(width, 1, 100000) ? std::stoi(width) : 1200,
                                     isWholeNumber(height, 1, 100000) ? std::stoi(height) : 720};
    if (const auto background = offeredBackground(site)) {
        const auto size = pictureSize(platform::readFileBytes(*background));
        if (size && *size != window)
            found.problem("img/" + platform::pathText(background->filename()) + " is " + sizeText(*size) +
                          "; the window (SCREEN_W x SCREEN_H) is " + sizeText(window));
    } else {
        found.note("no img/bg.* background: launchers keep the one they have");
    }
}

// The entries of the site's list `name`: nothing when it is missing (reported with the required
// files) or is no JSON array (reported here, with what that costs).
std::optional<Json> siteList(const fs::path& site, const char* name, const char* cost, Findings& found) {
    const fs::path list = site / name;
    if (!platform::fileExists(list)) return std::nullopt;
    auto entries = tryParseJson(platform::readFileBytes(list));
    if (entries && entries->is_array()) return entries;
    found.problem(std::string(name) + " is not a JSON array: " + cost);
    return std::nullopt;
}

void checkUpdateList(const fs::path& site, Findings& found) {
    const auto entries = siteList(site, "updatelist.json", "every update run fails", found);
    if (!entries) return;
    std::set<std::string> ids;
    for (const auto& entry : *entries) {
        const std::string id = jsonMemberText(entry, "id");
        const std::string gfile = jsonMemberText(entry, "gfile");
        const std::string where = "updatelist.json: the entry " + (entry.is_object() ? jsonCompact(entry) : "?");
        if (!isWholeNumber(id, 0, std::numeric_limits<long>::max())) found.problem(where + " has no whole-number id");
        if (!ids.insert(id).second) found.problem(where + " repeats the id " + id);
        const fs::path relative = platform::fromBackslashName(gfile);
        if (gfile.empty() || !platform::isContainedRelativePath(relative))
            found.problem(where + " names no file below update/");
        else if (!platform::fileExists(site / "update" / relative))
            found.problem(where + " names update/" + gfile + ", which is missing");
        const std::string type = jsonMemberText(entry, "atype");
        if (type != "grf" && type != "folder") found.problem(where + ": atype must be grf or folder");
    }
}

void checkListFixes(const fs::path& site, Findings& found) {
    const auto entries = siteList(site, "listfix.json", "every start stops", found);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const std::string where = "listfix.json: the entry " + (entry.is_object() ? jsonCompact(entry) : "?");
        const std::string url = jsonMemberText(entry, "url_fix");
        if (!platform::isHttpAddress(url)) {
            found.problem(where + " has no http or https url_fix");
            continue;
        }
        if (const auto file = siteFileOfAddress(site, url); file && !platform::fileExists(*file))
            found.problem(where + " names " + platform::genericPathText(file->lexically_relative(site)) +
                          ", which is missing");
    }
}

void checkRelease(const fs::path& site, Findings& found) {
    const auto version = tryParseJson(platform::readFileBytes(site / "version.json"));
    const std::string offered = version ? jsonMemberText(*version, "version") : std::string();
    if (!sm::isReleaseVersion(offered)) {
        found.problem("version.json must be {\"version\":\"A.B.C.D\",\"force_update\":0}");
        return;
    }
    const auto release = offeredRelease(site);
    if (!release) {
        found.note("new-version/ holds no release: launchers of another version than " + offered +
                   " look for one at every start");
        return;
    }
    const std::string carried = sm::releaseVersion(*release);
    if (carried.empty())
        found.problem("new-version/" + platform::pathText(release->filename()) +
                      " carries no version: pack it with vorn-tool pack-release");
    else if (carried != offered)
        found.problem("new-version/" + platform::pathText(release->filename()) + " is version " + carried +
                      ", version.json offers " + offered + ": launchers would install it at every start");
}

// Signatures older than what they sign, and, with a key, every signature checked against it.
void checkSignatures(const fs::path& site, const std::optional<std::string>& publicKey, Findings& found) {
    std::vector<std::pair<fs::path, sm::Material>> signable;
    for (const char* name : {"updatelist.json", "listfix.json", "vornsecurity.zip", "config.json", "vorn.style"})
        if (platform::fileExists(site / name)) signable.emplace_back(site / name, *sm::materialOfSiteFile(name));
    if (const auto release = offeredRelease(site))
        signable.emplace_back(*release, sm::releaseMaterial(platform::pathText(release->filename())));
    bool anySigned = false;
    for (const auto& [file, material] : signable) {
        fs::path sig = file;
        sig += ".sig";
        const std::string name = platform::genericPathText(file.lexically_relative(site));
        std::error_code ec;
        if (!platform::fileExists(sig)) {
            if (publicKey) found.problem(name + " is not signed: signing launchers refuse it (vorn-tool sign site)");
            continue;
        }
        anySigned = true;
        if (fs::last_write_time(file, ec) > fs::last_write_time(sig, ec))
            found.problem(name + " changed after it was signed: sign the site again (vorn-tool sign site)");
        if (!publicKey) continue;
        const std::string bytes = platform::readFileBytes(file);
        const bool valid = signing::verifyStatement(
            *publicKey, material.kind, material.name,
            signing::sha256Hex(material == sm::configurationMaterial() ? trimControl(bytes) : bytes),
            platform::readFileBytes(sig));
        if (!valid)
            found.problem(name + " is not signed by the key " + *publicKey +
                          " (another key, or changed since): launchers built with it refuse it");
    }
    if (!anySigned && !publicKey)
        found.note("nothing is signed: only launchers built without a signing key accept this site");
}

int check(const Args& args) {
    CommandLine line;
    std::string folder;
    std::optional<std::string> publicKey;
    line.app().add_option("SITE", folder)->required();
    line.app().add_option("--public-key", publicKey,
                          "the key the launchers are built with: every signature is checked");
    line.parse(args);
    if (publicKey && !signing::isPublicKey(*publicKey))
        throw UsageError("--public-key expects a public key as `vorn-tool sign keygen` prints it (ed25519:...)");
    const fs::path site = platform::pathFromText(folder);
    if (!fs::is_directory(site)) throw Error("The site folder \"" + folder + "\" does not exist");

    Findings found;
    for (const char* name : {"config.json", "vorn.style", "version.json", "status.txt", "updatelist.json",
                             "listfix.json", "vornsecurity.zip"})
        if (!platform::fileExists(site / name)) found.problem(std::string(name) + " is missing");
    std::optional<Json> config, style;
    if (platform::fileExists(site / "config.json")) config = sealedObject(site / "config.json", found);
    if (config) checkConfiguration(site, *config, found);
    if (platform::fileExists(site / "vorn.style")) style = sealedObject(site / "vorn.style", found);
    if (style) checkStyle(site, config ? jsonMemberText(*config, "URL_BASE") : "", *style, found);
    checkSecurityModule(site, config, found);
    if (platform::fileExists(site / "status.txt")) {
        const std::string status = trimControl(platform::readFileBytes(site / "status.txt"));
        if (status != "on" && status != "off")
            found.problem("status.txt must be on or off");
        else if (status == "off")
            found.note("status.txt is off: launchers stop with \"server offline\"");
    }
    checkUpdateList(site, found);
    checkListFixes(site, found);
    if (platform::fileExists(site / "version.json")) checkRelease(site, found);
    checkSignatures(site, publicKey, found);

    for (const auto& p : found.problems) std::cout << "problem: " << p << "\n";
    for (const auto& n : found.notes) std::cout << "note: " << n << "\n";
    if (found.problems.empty()) std::cout << "the site is ready\n";
    return found.problems.empty() ? 0 : 1;
}

int site(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    const Args rest(args.begin() + 1, args.end());
    if (args[0] == "init") return init(rest);
    if (args[0] == "add-update") return addUpdate(rest);
    if (args[0] == "add-fix") return addFix(rest);
    if (args[0] == "set-module") return setModule(rest);
    if (args[0] == "check") return check(rest);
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
