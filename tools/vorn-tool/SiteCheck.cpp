// `vorn-tool site check`: reads a site with the launcher's own rules and parsers and names what
// launchers would refuse or miss, each problem with what mends it.
#include "SiteCheck.h"

#include <iostream>
#include <limits>
#include <set>

#include "CommandLine.h"
#include "SiteKeys.h"
#include "SiteRoutes.h"
#include "api/SignedMaterial.h"
#include "common/Color.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Signing.h"
#include "common/Text.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "platform/Zip.h"
#include "startup/LauncherInstall.h"
#include "startup/PreparationWorker.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"

namespace vorn::tool {

namespace {

namespace fs = std::filesystem;
namespace sm = api::signed_material;

// What a check found: problems make launchers fail or refuse; notes are worth a look.
struct Findings {
    // Both lists keep the order of discovery, so the order of the checks in checkSite is the order
    // of the printed lines. Only problems decide the exit code; notes leave it at 0.
    std::vector<std::string> problems, notes;
    void problem(const std::string& text) { problems.push_back(text); }
    void note(const std::string& text) { notes.push_back(text); }
};

// The pixel size of a PNG, GIF or JPEG picture; nothing for another format or a damaged file.
std::optional<std::pair<int, int>> pictureSize(const std::string& b) {
    // Going through unsigned char matters: where char is signed, a byte such as 0xB0 would
    // otherwise turn negative and spoil the shifts and the comparisons with 0xFF.
    auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
    // PNG keeps width and height as big-endian 32-bit numbers at offsets 16 and 20, so 24 bytes
    // must be there. The bytes 00 00 04 B0 give 4 * 256 + 176 = 1200.
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        return std::pair{static_cast<int>(u(16) << 24 | u(17) << 16 | u(18) << 8 | u(19)),
                         static_cast<int>(u(20) << 24 | u(21) << 16 | u(22) << 8 | u(23))};
    // GIF stores its two 16-bit sizes low byte first: B0 04 at offset 6 is 176 + 4 * 256 = 1200.
    if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0))
        return std::pair{u(6) | u(7) << 8, u(8) | u(9) << 8};
    // A JPEG has no fixed place for its size, so the segments after the two-byte start marker are
    // walked until a frame header turns up.
    if (b.size() >= 4 && u(0) == 0xFF && u(1) == 0xD8) {
        // The bound keeps the furthest read, u(i + 8), inside the data. A file cut off before its
        // frame header leaves the loop and gets no size.
        for (size_t i = 2; i + 9 < b.size();) {
            if (u(i) != 0xFF) return std::nullopt;
            const int marker = u(i + 1);
            const size_t length = u(i + 2) << 8 | u(i + 3);
            // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic coding conditioning), whose contents would be misread as a size.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            // A frame header holds the height before the width, so the two are swapped here to
            // give width first as in the other formats.
            if (frame) return std::pair{u(i + 7) << 8 | u(i + 8), u(i + 5) << 8 | u(i + 6)};
            // The length counts its own two bytes but not the two of the marker. A segment at 2
            // with length 16 is followed by one at 20. Even a length of 0 moves on by 2, so the
            // loop ends on damaged data.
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
    // A failed read or deciphering that throws and a text that is no JSON object end alike:
    // control drops to the one problem below, and the empty result makes checkSite skip the checks
    // of that file's members.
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

// Both bounds are inclusive, and an empty text is no number. Callers for which a value is optional
// therefore test for empty first.
bool isWholeNumber(const std::string& text, long min, long max) {
    // The characters are tested before the conversion because std::stol skips leading blanks and
    // stops quietly at the first foreign character: "12px" would count as 12.
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
    try {
        // std::stol throws for a lone "-" and for a number too large for long; both come out as
        // "not a whole number" instead of ending the whole check.
        const long value = std::stol(text);
        return value >= min && value <= max;
    } catch (const std::exception&) {
        return false;
    }
}

// An address of this site (URL_BASE + "/..."): the site file it serves must exist.
void checkSiteAddress(const fs::path& site, const std::string& base, const std::string& key, const std::string& address,
                      Findings& found) {
    // An empty address is accepted, so a key that names nothing costs no finding.
    if (address.empty()) return;
    if (!platform::isHttpAddress(address)) {
        found.problem(key + " must be an http or https address (it is \"" + address + "\")");
        return;
    }
    // Addresses on other servers cannot be looked up in the folder and pass with the scheme test
    // alone, as do all when the base is unknown. The added "/" stops a longer host name that
    // merely begins with the base from counting as this site.
    if (base.empty() || !address.starts_with(base + "/")) return;
    // An address that siteFileOfAddress maps to no file is passed over silently; only a mapped
    // file that is absent is a problem.
    if (const auto file = siteFileOfAddress(site, address); file && !platform::fileExists(*file))
        found.problem(key + " names " + address + ", but the site has no " +
                      platform::genericPathText(file->lexically_relative(site)));
}

// Keys the launcher does not read: a warning naming the nearest key it reads.
void checkKeys(const std::string& file, const Json& object, const std::vector<std::string>& known, Findings& found) {
    // Unknown keys are notes rather than problems, so they do not make the check fail. Used for
    // both config.json and vorn.style, each with its own list of known keys.
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        // An empty result means no known key is close: the hint is then left out and the command
        // shows the placeholder KEY.
        const std::string nearest = nearestKey(key, known);
        found.note(file + ": the key " + key + " is not one the launcher reads" +
                   (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)") +
                   "; mend: vorn-tool config put SITE/" + file + " " + (nearest.empty() ? "KEY" : nearest) + " VALUE");
    }
}

void checkConfiguration(const fs::path& site, const Json& config, Findings& found) {
    checkKeys("config.json", config, configurationKeys(), found);
    const std::string base = jsonMemberText(config, "URL_BASE");
    // The trailing slash is refused because the other checks build their prefix as base + "/"; a
    // base ending in a slash would give two in a row and match none of the site's ordinary
    // addresses.
    if (!platform::isHttpAddress(base) || base.ends_with("/"))
        found.problem(
            "config.json: URL_BASE must be the server's http or https address without a trailing / (it is \"" + base +
            "\")");
    const std::string grf = jsonMemberText(config, "GRF_NAME");
    if (grf.empty() || !platform::isContainedRelativePath(platform::fromBackslashName(grf)))
        found.problem("config.json: GRF_NAME must name the client's main archive inside the game folder");
    const std::string exe = jsonMemberText(config, "GAME_EXE");
    const fs::path exePath = platform::fromBackslashName(exe);
    // The order of the tests matters: the first path component is looked at last, after an empty
    // name and a path leaving the game folder are ruled out. It is compared in lower case, so
    // "Vorn\game.exe" is refused as well.
    if (exe.empty() || !platform::isContainedRelativePath(exePath) ||
        asciiLower(platform::pathText(*exePath.begin())) == "vorn")
        found.problem("config.json: GAME_EXE must name the game's program inside the game folder, outside vorn/");
    else if (exePath.has_parent_path())
        found.note("config.json: GAME_EXE is in a subfolder; the client limit counts programs by their name alone");
    const std::string login = jsonMemberText(config, "LOGIN_GAME");
    // The comparison is by text, so "00" or an empty value is refused too.
    if (login != "0" && login != "-1")
        found.problem("config.json: LOGIN_GAME must be 0 (plain start) or -1 (login panel); with \"" + login +
                      "\" Play starts nothing");
    if (!isWholeNumber(jsonMemberText(config, "MAX_CLIENTS"), 1, 1000))
        found.problem("config.json: MAX_CLIENTS must be a whole number from 1 (it is \"" +
                      jsonMemberText(config, "MAX_CLIENTS") + "\")");
    const std::string port = jsonMemberText(config, "SOCKET_PORT");
    // An empty port passes, and 0 is inside the range because it stands for running without a
    // command channel.
    if (!port.empty() && !isWholeNumber(port, 0, 65535))
        found.problem("config.json: SOCKET_PORT must be a port from 1 to 65535, or 0 for no command channel");
    // Each of these may be empty. The image and package addresses on this site must lead to an
    // existing file, while those elsewhere are only tested for http or https.
    for (const char* key : {"IMAGE_SPLASH", "IMAGE_ADS", "LINK_IMAGE_ADS", "URL_DATA", "URL_DATA_SERVER"})
        checkSiteAddress(site, base, key, jsonMemberText(config, key), found);
    const std::string security = jsonMemberText(config, "HASH_SECURITY");
    // Lower-case digits are refused because checkSecurityModule compares this text with the
    // computed fingerprint character by character. An empty value passes here and gets its own
    // note there.
    if (!security.empty() &&
        (security.size() != 96 || security.find_first_not_of("0123456789ABCDEF") != std::string::npos))
        found.problem("config.json: HASH_SECURITY must be the module's vorn-tool fingerprint (96 hexadecimal digits)");
}

// The security module's zip must hold vornsecurity.dll, whose fingerprint the configuration gives.
void checkSecurityModule(const fs::path& site, const std::optional<Json>& config, Findings& found) {
    const fs::path module = site / "vornsecurity.zip";
    if (!platform::fileExists(module)) return;  // reported with the required files
    // The zip is examined even when the configuration could not be read, since this part needs
    // nothing from it.
    const auto dll = platform::readZipEntry(module, "vornsecurity.dll", "", 256u << 20);
    if (!dll) {
        found.problem("vornsecurity.zip must hold vornsecurity.dll at its top (it unpacks into vorn/)");
        return;
    }
    // Without a readable configuration there is no expected fingerprint to compare; sealedObject
    // or the list of missing files has already told why.
    if (!config) return;
    const std::string expected = jsonMemberText(*config, "HASH_SECURITY");
    // The fingerprint is taken of a file: the module goes into a temporary one for it.
    const platform::TemporaryFile unpacked(fs::temp_directory_path() / "vornsecurity.dll");
    platform::writeFileBytes(unpacked.path(), *dll);
    const std::string actual = store::fileFingerprint(unpacked.path());
    // A missing fingerprint is a note and a wrong one a problem, though both cost a download at
    // every start: leaving it out can be a choice, while a mismatch means the configuration and
    // the module do not belong together.
    if (expected.empty())
        found.note("config.json has no HASH_SECURITY: launchers fetch the module at every start (its fingerprint is " +
                   actual + ")");
    else if (expected != actual)
        found.problem(
            "config.json: HASH_SECURITY is not the fingerprint of the vornsecurity.dll in vornsecurity.zip (" + actual +
            "): launchers fetch the module at every start");
}

// The pictures every list fix carries into the image folder ("vorn/img/NAME").
std::set<std::string> fixPictures(const fs::path& site) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(site / "fix", ec)) {
        if (!e.is_regular_file(ec)) continue;
        for (const std::string& name : platform::zipEntryNames(e.path())) {
            const std::string lower = asciiLower(name);
            // The prefix is tested in lower case but cut from the name as stored; ASCII lowering
            // keeps the length, so 9 characters fit both. "Vorn/img/menu/Play.png" leaves
            // "menu/Play.png", which comparableName then brings into the form used for lookups.
            if (lower.starts_with("vorn/img/")) names.insert(platform::comparableName(name.substr(9)));
        }
    }
    return names;
}

void checkStyle(const fs::path& site, const std::string& base, const Json& style, Findings& found) {
    checkKeys("vorn.style", style, styleKeys(), found);
    // Numbers as the launcher reads them: a place or size that is no whole number falls back to its
    // default, and a picture button's place (X, Y) that is none loses that button.
    for (const auto& [key, value] : style.items()) {
        const std::string text = jsonMemberText(style, key.c_str());
        // Keys that hold no number and empty values are passed over. Negative values are allowed,
        // so a place of "-20" passes while "20px" is reported.
        if (!isNumberKey(key) || text.empty() || isWholeNumber(text, -100000, 100000)) continue;
        found.problem("vorn.style: " + key + " is \"" + text + "\", not a whole number: the launcher " +
                      (isStrictKey(key) ? "loses the button it places" : "takes its default") +
                      "; mend: vorn-tool config put SITE/vorn.style " + key + " NUMBER");
    }
    // Long texts (the Portuguese and Spanish ones) need two lines of the status box.
    if (const std::string w = jsonMemberText(style, "STATUS_W"), h = jsonMemberText(style, "STATUS_H");
        isWholeNumber(w, 1, 100000) && isWholeNumber(h, 1, 100000) && (std::stoi(w) < 600 || std::stoi(h) < 26))
        found.note("vorn.style: the status line is " + w + " x " + h +
                   ": below 600 x 26 the longer texts are cut; mend: vorn-tool config put SITE/vorn.style STATUS_W 600 "
                   "STATUS_H 26");
    // The colour as the launcher parses it (#RRGGBB or AARRGGBB).
    if (const std::string colour = jsonMemberText(style, "STATUS_COLOR"); !colour.empty()) {
        try {
            // Only whether this throws matters; the colour itself is dropped. The exception's text
            // goes into the problem as the reason.
            parseAlphaColor(colour);
        } catch (const std::exception& e) {
            found.problem("vorn.style: STATUS_COLOR \"" + colour + "\" is no colour (" + e.what() +
                          "): the status line keeps the design's colour; mend: vorn-tool config put SITE/vorn.style "
                          "STATUS_COLOR #RRGGBB");
        }
    }
    // Every picture the style names must reach the image folder through a list fix.
    const std::set<std::string> carried = fixPictures(site);
    // Each picture is looked up by its path below the image folder, so a fix must carry it in the
    // same subfolder as the style names it.
    for (const std::string& key : pictureKeys()) {
        const std::string name = jsonMemberText(style, key.c_str());
        if (name.empty()) continue;
        // The style's name goes through the same comparableName as the names in the set, after its
        // backslashes have become path separators. Changing the treatment on one side alone would
        // report pictures that are there.
        if (!carried.contains(platform::comparableName(platform::genericPathText(platform::fromBackslashName(name)))))
            found.problem("vorn.style: " + key + " names the picture " + name +
                          ", which no list fix carries (as vorn/img/" + name +
                          "): launchers show a plain button instead; mend: vorn-tool site add-fix SITE DIR with " +
                          "DIR/vorn/img/" + name);
    }
    // The key text serves only as the start of the message, which is why it carries the file name.
    checkSiteAddress(site, base, "vorn.style: URL_NEWS", jsonMemberText(style, "URL_NEWS"), found);
    const std::string width = jsonMemberText(style, "SCREEN_W"), height = jsonMemberText(style, "SCREEN_H");
    // Each side falls back by itself: SCREEN_W "wide" with SCREEN_H "600" gives 1200 x 600. The
    // upper bound of 100000 keeps std::stoi from overflowing.
    const std::pair<int, int> window{isWholeNumber(width, 1, 100000) ? std::stoi(width) : 1200,
                                     isWholeNumber(height, 1, 100000) ? std::stoi(height) : 720};
    if (const auto background = offeredBackground(site)) {
        // A picture whose size cannot be read gives nothing, and the comparison is skipped without
        // a finding.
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
    // Callers take an empty result as the end of their check, so a missing or broken list leads to
    // one finding instead of one for each entry.
    if (!platform::fileExists(list)) return std::nullopt;
    auto entries = tryParseJson(platform::readFileBytes(list));
    if (entries && entries->is_array()) return entries;
    found.problem(std::string(name) + " is not a JSON array: " + cost);
    return std::nullopt;
}

// The sha256 and size the list gives an entry's file, and the file: a file changed after signing
// is refused by every signing launcher, and mirrors serve only what the list describes.
void checkListedBytes(const std::string& where, const Json& entry, const fs::path& file, Findings& found) {
    const std::string sha = jsonMemberText(entry, "sha256");
    // An entry without a hash has nothing to compare, and callers have already reported a missing
    // file, so neither adds a second finding here.
    if (sha.empty() || !platform::fileExists(file)) return;
    // The texts can be compared exactly because signing a site fills this member from the same
    // sha256FileHex.
    if (signing::sha256FileHex(file) != sha)
        found.problem(where + ": " + platform::pathText(file.filename()) +
                      " changed after the list was signed (its sha256 is not the list's): signing launchers refuse "
                      "it; mend: vorn-tool sign site KEYFILE SITE");
}

void checkUpdateList(const fs::path& site, Findings& found) {
    const auto entries = siteList(site, "updatelist.json", "every update run fails", found);
    if (!entries) return;
    // Ids are collected across the whole list, because a repeat can only be seen against the
    // entries before it.
    std::set<std::string> ids;
    for (const auto& entry : *entries) {
        const std::string id = jsonMemberText(entry, "id");
        const std::string gfile = jsonMemberText(entry, "gfile");
        // An entry that is no JSON object is shown as "?", and the checks go on so that every
        // fault of the list appears in one run.
        const std::string where = "updatelist.json: the entry " + (entry.is_object() ? jsonCompact(entry) : "?");
        if (!isWholeNumber(id, 0, std::numeric_limits<long>::max())) found.problem(where + " has no whole-number id");
        // insert reports false when the id is already held: of two entries with id 7, the first
        // passes and the second is named.
        if (!ids.insert(id).second) found.problem(where + " repeats the id " + id);
        const fs::path relative = platform::fromBackslashName(gfile);
        // Containment comes before any look at the disk, so a name such as "..\config.json" is not
        // joined to update/ and found outside it. The hash comes last because it needs an existing
        // file.
        if (gfile.empty() || !platform::isContainedRelativePath(relative))
            found.problem(where + " names no file below update/");
        else if (!platform::fileExists(site / "update" / relative))
            found.problem(where + " names update/" + gfile + ", which is missing");
        else
            checkListedBytes(where, entry, site / "update" / relative, found);
        const std::string type = jsonMemberText(entry, "atype");
        if (type != "grf" && type != "folder") found.problem(where + ": atype must be grf or folder");
        const std::string target = jsonMemberText(entry, "mainGrf");
        // An empty mainGrf is accepted; a given one must stay inside the game folder.
        if (!target.empty() && !platform::isContainedRelativePath(platform::fromBackslashName(target)))
            found.problem(where + ": mainGrf \"" + target +
                          "\" leaves the game folder: launchers refuse the entry; mend: name an archive inside it");
    }
}

void checkListFixes(const fs::path& site, const std::string& base, Findings& found) {
    const auto entries = siteList(site, "listfix.json", "every start stops", found);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const std::string where = "listfix.json: the entry " + (entry.is_object() ? jsonCompact(entry) : "?");
        const std::string url = jsonMemberText(entry, "url_fix");
        // From here each failed test moves on to the next entry, since the later ones need a
        // usable address and then an existing file.
        if (!platform::isHttpAddress(url)) {
            found.problem(where + " has no http or https url_fix");
            continue;
        }
        // With no known base this test is skipped, as nothing tells which addresses belong to the
        // site.
        if (!base.empty() && !url.starts_with(base + "/")) {
            found.problem(where + " names " + url + ", outside URL_BASE " + base +
                          " (a list kept from an older URL_BASE?): launchers skip that fix at every start and open "
                          "a window without its pictures; mend: url_fix " +
                          base + "/fix/NAME.zip, then sign again");
            continue;
        }
        const auto file = siteFileOfAddress(site, url);
        // No site file can be worked out for this address, so there is nothing to check on disk.
        if (!file) continue;
        if (!platform::fileExists(*file)) {
            found.problem(where + " names " + platform::genericPathText(file->lexically_relative(site)) +
                          ", which is missing");
            continue;
        }
        // A changed hash does not end the entry's checks: the zip is still tested, so both faults
        // can show up in one run.
        checkListedBytes(where, entry, *file, found);
        // What the start refuses of a fix, it refuses at every start: found here first.
        if (const Status unpacks = platform::checkZip(*file, startup::listFixRules()); !unpacks)
            found.problem(where + ": launchers refuse " + platform::genericPathText(file->lexically_relative(site)) +
                          " (" + unpacks.reason() +
                          ") and skip it at every start; mend: make the fix again with vorn-tool site add-fix");
    }
}

// The version the launcher program inside a release carries (`program` its name there).
std::string versionOfReleaseProgram(const fs::path& release, const std::string& program) {
    const auto bytes = platform::readZipEntry(release, program, "", 512u << 20);
    // An empty version means that this program is not in the release; checkRelease then tries the
    // next name.
    if (!bytes || platform::genericPathText(program) != program) return {};
    const platform::TemporaryFile file(fs::temp_directory_path() / "vorn-release-program");
    // programFileVersion takes a path, so the entry's bytes are first written to a temporary file.
    platform::writeFileBytes(file.path(), *bytes);
    return platform::programFileVersion(file.path());
}

// One system's release (or the site's common one for an empty system): version.json, one release,
// labelled with the version offered, holding what the updater installs and a launcher of that
// very version (of that system, for a system's own folder).
void checkRelease(const fs::path& site, const std::string& system, Findings& found) {
    // Both names are relative to the site and used in messages only; the files are reached through
    // the SiteRoutes functions with the same system.
    const std::string versionName = platform::genericPathText(versionFile(site, system).lexically_relative(site));
    const std::string folder = platform::genericPathText(releaseFolder(site, system).lexically_relative(site)) + "/";
    const std::string offered = offeredVersion(site, system);
    // Everything below is compared with the offered version, so a malformed one ends the check
    // here.
    if (!sm::isReleaseVersion(offered)) {
        found.problem(versionName + " must be {\"version\":\"A.B.C.D\",\"force_update\":0}");
        return;
    }
    const auto releases = siteReleases(site, system);
    if (releases.empty()) {
        // An offered version without a release is only a note, and there is nothing further to
        // open.
        found.note(folder + " holds no release: launchers older than " + offered + " look for one at every start");
        return;
    }
    // Several releases are a problem but do not end the check: the one offeredRelease picks is
    // still examined.
    if (releases.size() > 1)
        found.problem(folder + " holds " + std::to_string(releases.size()) + " releases: keep only the one " +
                      versionName +
                      " offers (vorn-tool serve and the printed "
                      "nginx block hand out one)");
    // The dereference relies on offeredRelease giving a file whenever siteReleases lists one; the
    // return for an empty list above must stay before it.
    const fs::path release = *offeredRelease(site, system);
    const std::string name = folder + platform::pathText(release.filename());
    const std::string carried = sm::releaseVersion(release);
    if (carried.empty()) {
        found.problem(name + " carries no version: pack it with vorn-tool pack-release");
        return;
    }
    if (carried != offered)
        found.problem(name + " is version " + carried + ", " + versionName + " offers " + offered +
                      ": launchers would install it at every start");
    if (const Status entries = startup::checkReleaseEntries(release); !entries)
        found.problem(name + ": the updater refuses it (" + entries.reason() + "); mend: vorn-tool pack-release");
    // The launcher inside must be the version the release is labelled with, of its system.
    const std::vector<std::string> programs = system == "windows" ? std::vector<std::string>{"vornpatcher.exe"}
                                              : system == "linux"
                                                  ? std::vector<std::string>{"vornpatcher"}
                                                  : std::vector<std::string>{"vornpatcher", "vornpatcher.exe"};
    std::string inside;
    // The first program with a readable version decides, and later ones are not unpacked. In the
    // common release "vornpatcher" therefore goes before "vornpatcher.exe".
    for (const std::string& program : programs)
        if (inside.empty()) inside = versionOfReleaseProgram(release, program);
    if (inside.empty())
        found.problem(name + " holds no " + (system.empty() ? std::string("launcher") : system + " launcher") +
                      " program of a readable version (" + programs.front() +
                      "): launchers would find no release in it");
    else if (inside != carried)
        found.problem(name + " is labelled " + carried + " but its launcher is version " + inside +
                      ": installed, it would be offered again at every start; mend: vorn-tool pack-release of a "
                      "build of version " +
                      carried);
}

// Signatures older than what they sign, and, with a key, every signature checked against it.
void checkSignatures(const fs::path& site, const std::optional<std::string>& publicKey, Findings& found) {
    std::vector<std::pair<fs::path, sm::Material>> signable;
    // Files that are absent are left out, having been reported by checkSite. The dereference
    // requires materialOfSiteFile to know each of these names, so a name added here must be known
    // there too.
    for (const char* name : {"updatelist.json", "listfix.json", "vornsecurity.zip", "config.json", "vorn.style"})
        if (platform::fileExists(site / name)) signable.emplace_back(site / name, *sm::materialOfSiteFile(name));
    // The empty name stands for the common release. Releases are taken up here even where no
    // version file led checkRelease to them.
    for (const char* system : {"", "windows", "linux"})
        if (const auto release = offeredRelease(site, system))
            signable.emplace_back(*release, sm::releaseMaterial(platform::pathText(release->filename())));
    bool anySigned = false;
    for (const auto& [file, material] : signable) {
        fs::path sig = file;
        sig += ".sig";
        const std::string name = platform::genericPathText(file.lexically_relative(site));
        std::error_code ec;
        // Without a key, a missing signature is no problem by itself, because the site may serve
        // launchers built without one; the note at the end covers a site with no signature at all.
        if (!platform::fileExists(sig)) {
            if (publicKey) found.problem(name + " is not signed: signing launchers refuse it (vorn-tool sign site)");
            continue;
        }
        anySigned = true;
        // This needs no key, so it finds stale signatures in any run. Equal times pass. If a time
        // cannot be read, last_write_time gives the smallest value, so a file's unreadable time
        // raises no problem. Copying a site without keeping its times can trigger it although the
        // bytes are the same.
        if (fs::last_write_time(file, ec) > fs::last_write_time(sig, ec))
            found.problem(name + " changed after it was signed: sign the site again (vorn-tool sign site)");
        if (!publicKey) continue;
        const std::string bytes = platform::readFileBytes(file);
        // The hash must cover the same bytes as in signing: the configuration without its
        // surrounding blanks and line ends, other files whole. A line end after config.json's text
        // thus does not break its signature.
        const bool valid = signing::verifyStatement(
            *publicKey, material.kind, material.name,
            signing::sha256Hex(material == sm::configurationMaterial() ? trimControl(bytes) : bytes),
            platform::readFileBytes(sig));
        if (!valid)
            found.problem(name + " is not signed by the key " + *publicKey +
                          " (another key, or changed since): launchers built with it refuse it");
        // The sequenced signature, which launchers check first.
        fs::path sequenced = file;
        sequenced += ".sig3";
        // Reached only for files that have a ".sig". Lacking the sequenced one is a note, since
        // the plain signature still counts, but one that is present and does not verify is a
        // problem.
        if (!platform::fileExists(sequenced)) {
            found.note(name + " has no sequenced signature (" + name +
                       ".sig3): launchers cannot tell an older signed copy from it; mend: vorn-tool sign site");
        } else if (!signing::verifySequencedSignature(
                       *publicKey, material.kind, material.name,
                       signing::sha256Hex(material == sm::configurationMaterial() ? trimControl(bytes) : bytes),
                       platform::readFileBytes(sequenced))) {
            found.problem(name + ".sig3 is not a sequenced signature of " + name + " by the key " + *publicKey +
                          ": launchers built with it refuse it; mend: vorn-tool sign site");
        }
    }
    // One note for the whole site; with a key, each unsigned file has already been reported as a
    // problem.
    if (!anySigned && !publicKey)
        found.note("nothing is signed: only launchers built without a signing key accept this site");
}

}  // namespace

// Runs every check into one shared Findings and prints at the end, so one run shows all it can
// find. Bad arguments and a missing site folder throw before any check starts.
int checkSite(const Args& args) {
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
    // Missing required files are reported here once, which is why the checks below stay silent
    // about them.
    for (const char* name : {"config.json", "vorn.style", "version.json", "status.txt", "updatelist.json",
                             "listfix.json", "vornsecurity.zip"})
        if (!platform::fileExists(site / name)) found.problem(std::string(name) + " is missing");
    // The configuration comes first because its URL_BASE feeds the style and list-fix checks.
    // Either value stays empty when its file is missing or unreadable, and the rest of the site is
    // checked all the same.
    std::optional<Json> config, style;
    if (platform::fileExists(site / "config.json")) config = sealedObject(site / "config.json", found);
    if (config) checkConfiguration(site, *config, found);
    if (platform::fileExists(site / "vorn.style")) style = sealedObject(site / "vorn.style", found);
    // An empty base limits the address check to the scheme, so a broken configuration does not
    // bring false reports about the style.
    if (style) checkStyle(site, config ? jsonMemberText(*config, "URL_BASE") : "", *style, found);
    checkSecurityModule(site, config, found);
    if (platform::fileExists(site / "status.txt")) {
        // Trimming lets a file that ends in a line break pass; the word itself must match exactly,
        // so "ON" is a problem.
        const std::string status = trimControl(platform::readFileBytes(site / "status.txt"));
        if (status != "on" && status != "off")
            found.problem("status.txt must be on or off");
        else if (status == "off")
            found.note("status.txt is off: launchers stop with \"server offline\"");
    }
    checkUpdateList(site, found);
    checkListFixes(site, config ? jsonMemberText(*config, "URL_BASE") : "", found);
    if (platform::fileExists(site / "version.json")) checkRelease(site, "", found);
    // A system's own version file is optional, unlike the common version.json: without it that
    // system is skipped without a finding.
    for (const char* system : kReleaseSystems)
        if (platform::fileExists(versionFile(site, system))) checkRelease(site, system, found);
    checkSignatures(site, publicKey, found);
    if (platform::fileExists(site / ".admin-secret") && platform::isReadableByOthers(site / ".admin-secret"))
        found.problem(adminSecretExposed(site));

    for (const auto& p : found.problems) std::cout << "problem: " << p << "\n";
    for (const auto& n : found.notes) std::cout << "note: " << n << "\n";
    if (found.problems.empty()) std::cout << "the site is ready\n";
    // The exit code lets scripts tell a ready site (0) from one with problems (1); a site with
    // notes alone is ready.
    return found.problems.empty() ? 0 : 1;
}

}  // namespace vorn::tool
