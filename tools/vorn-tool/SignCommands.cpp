// Signing what a patch server hands out: keys, single files (signature files beside them), and a
// whole site (its lists get each file's SHA-256, then everything a signing launcher checks is
// signed, each file as its kind of material under its name).
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include "CommandLine.h"
#include "SiteRoutes.h"
#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Signing.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"

namespace vorn::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyFileName = "vorn-signing.key";

// The signature files of a signed file: the same name with ".sig" added (what launchers of every
// build check), and with ".sig3" the sequenced one (what lets a launcher refuse an older copy).
fs::path signatureFile(const fs::path& file) {
    fs::path sig = file;
    sig += ".sig";
    return sig;
}
fs::path sequencedSignatureFile(const fs::path& file) {
    fs::path sig = file;
    sig += ".sig3";
    return sig;
}

// The next signing's number for a file: the time in seconds, and always more than the number its
// last sequenced signature carries.
uint64_t nextSequence(const fs::path& file) {
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    uint64_t last = 0;
    try {
        const std::string text = platform::readFileBytes(sequencedSignatureFile(file));
        if (text.starts_with("sequence ")) last = std::stoull(text.substr(9, text.find('\n') - 9));
    } catch (const std::exception&) {
    }
    return std::max(now, last + 1);
}

// A list of the site with each entry's "sha256" set to its file's hash; `fileOf` gives an entry's
// file (nothing: the entry names none the site holds, which fails the signing).
std::string listWithHashes(const fs::path& list, const std::function<std::optional<fs::path>(const Json&)>& fileOf) {
    const std::string text = platform::readFileBytes(list);
    const auto entries = tryParseJson(text);
    if (!entries || !entries->is_array())
        throw Error(platform::pathText(list) + " is not a JSON array; nothing was signed");
    std::vector<std::optional<std::string>> hashes;
    for (const auto& entry : *entries) {
        const auto file = fileOf(entry);
        if (!file || !platform::fileExists(*file))
            throw Error(platform::pathText(list) + ": the entry " + (entry.is_object() ? jsonCompact(entry) : "?") +
                        " names no file of the site" + (file ? " (" + platform::pathText(*file) + " is missing)" : "") +
                        "; nothing was signed");
        hashes.push_back(signing::sha256FileHex(*file));
    }
    try {
        return withStringMembers(text, "sha256", hashes);
    } catch (const ConvertError& e) {
        throw Error(platform::pathText(list) + ": " + e.what() + "; nothing was signed");
    }
}

namespace sm = api::signed_material;

// The bytes of a site file a launcher receives: the configuration arrives as its text without
// surrounding blanks and line ends, everything else as it stands.
std::string receivedBytes(const sm::Material& material, const fs::path& file) {
    const std::string bytes = platform::readFileBytes(file);
    return material == sm::configurationMaterial() ? trimControl(bytes) : bytes;
}

std::string signatureOf(const std::string& key, const sm::Material& material, const std::string& bytes) {
    return signing::signStatement(key, material.kind, material.name, signing::sha256Hex(bytes)) + "\n";
}

// Both signature files of `file` (signed as `material` with the bytes a launcher receives).
std::vector<std::pair<fs::path, std::string>> signaturesOf(const std::string& key, const sm::Material& material,
                                                           const fs::path& file, const std::string& bytes) {
    const std::string sha = signing::sha256Hex(bytes);
    return {{signatureFile(file), signatureOf(key, material, bytes)},
            {sequencedSignatureFile(file),
             signing::sequencedSignature(key, material.kind, material.name, sha, nextSequence(file))}};
}

bool isSignatureName(const std::string& name) {
    const std::string lower = asciiLower(name);
    return endsWith(lower, ".sig") || endsWith(lower, ".sig3");
}

// sign site KEYFILE SITE: the hashes into the update list and the list-fix list, then a signature
// beside each list, each launcher release and the security module. Everything is checked before
// the first file is written.
int signSite(const std::string& key, const fs::path& site) {
    signing::publicKeyOf(key);              // a damaged key file changes nothing
    std::map<fs::path, std::string> lists;  // list file: its new text
    const fs::path updateList = site / "updatelist.json";
    if (platform::fileExists(updateList)) {
        lists[updateList] = listWithHashes(updateList, [&](const Json& entry) -> std::optional<fs::path> {
            const std::string gfile = jsonMemberText(entry, "gfile");
            const fs::path relative = platform::fromBackslashName(gfile);
            if (gfile.empty() || !platform::isContainedRelativePath(relative)) return std::nullopt;
            return site / "update" / relative;
        });
    }
    const fs::path fixList = site / "listfix.json";
    if (platform::fileExists(fixList)) {
        lists[fixList] = listWithHashes(
            fixList, [&](const Json& entry) { return siteFileOfAddress(site, jsonMemberText(entry, "url_fix")); });
    }
    // What is signed, as what, with the bytes it will hold (a list's new text); every file and
    // signature is written beside its place first and renamed into place only once all are
    // written, so a full disk never leaves a list beside an old signature.
    struct Signed {
        fs::path file;
        sm::Material material;
        std::string bytes;
    };
    std::vector<Signed> signedFiles;
    for (const auto& [list, text] : lists)
        signedFiles.push_back({list, *sm::materialOfSiteFile(platform::pathText(list.filename())), text});
    for (const sm::Material& m : {sm::securityModuleMaterial(), sm::configurationMaterial(), sm::styleMaterial()})
        if (platform::fileExists(site / m.name))
            signedFiles.push_back({site / m.name, m, receivedBytes(m, site / m.name)});
    // The packages the configuration names, when the site serves them.
    if (platform::fileExists(site / "config.json")) {
        for (const auto& [key, m] : {std::pair{"URL_DATA", sm::dataPackageMaterial()},
                                     std::pair{"URL_DATA_SERVER", sm::filesPackageMaterial()}}) {
            const std::string address = store::readConfigValue(key, site, "config.json");
            if (address.empty()) continue;
            const auto file = siteFileOfAddress(site, address);
            if (!file || !platform::fileExists(*file)) {
                std::cerr << "warning: " << key << " (" << address
                          << ") names no file of the site; signing launchers will refuse that package\n";
                continue;
            }
            signedFiles.push_back({*file, m, platform::readFileBytes(*file)});
        }
    }
    // The releases: the site's common one and each system's.
    std::vector<fs::path> releaseFolders = {releaseFolder(site)};
    for (const char* system : kReleaseSystems) releaseFolders.push_back(releaseFolder(site, system));
    std::error_code ec;
    for (const fs::path& releases : releaseFolders) {
        if (!fs::exists(releases, ec)) continue;
        std::vector<fs::path> found;
        for (auto it = fs::directory_iterator(releases, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            found.push_back(it->path());
        if (ec)
            throw Error("Cannot read \"" + platform::pathText(releases) + "\": " + ec.message() +
                        "; nothing was signed");
        std::sort(found.begin(), found.end());
        for (const auto& path : found) {
            const std::string name = platform::pathText(path.filename());
            if (!fs::is_regular_file(path, ec) || isSignatureName(name) || asciiLower(name) == "version.json") continue;
            if (sm::releaseVersion(path).empty())
                std::cerr << "warning: " << platform::pathText(path)
                          << " carries no version (pack it again with vorn-tool pack-release); signing launchers will "
                             "refuse it\n";
            signedFiles.push_back({path, sm::releaseMaterial(name), platform::readFileBytes(path)});
        }
    }
    std::vector<std::pair<fs::path, std::string>> writes;
    for (const auto& [list, text] : lists)
        if (text != platform::readFileBytes(list)) writes.emplace_back(list, text);
    for (const Signed& f : signedFiles)
        for (auto& write : signaturesOf(key, f.material, f.file, f.bytes)) writes.push_back(std::move(write));
    platform::writeFilesTogether(writes);
    for (const Signed& f : signedFiles) std::cout << platform::pathText(signatureFile(f.file)) << "\n";
    return 0;
}

// --kind KIND [--name NAME]: what a single file is signed as, when its name does not tell.
struct MaterialOption {
    std::string kind, name;
};

void withMaterialOption(CommandLine& line, MaterialOption& option) {
    line.app().add_option("--kind", option.kind);
    line.app().add_option("--name", option.name)->needs("--kind");
}

// The material a single file is: the kind given, or what its name says as a file of a site (a
// file of a folder "new-version" is a release).
sm::Material materialFor(const fs::path& file, const MaterialOption& option) {
    const std::string name = platform::pathText(file.filename());
    if (!option.kind.empty()) return {option.kind, option.name.empty() ? name : option.name};
    const bool release = platform::pathText(fs::absolute(file).parent_path().filename()) == "new-version";
    if (const auto material = sm::materialOfSiteFile(release ? "new-version/" + name : name)) return *material;
    throw UsageError("cannot tell what \"" + name +
                     "\" is; give --kind (update-list, list-fix-list, security-module, configuration, style, "
                     "launcher-release, files-package, data-package) and, when the launcher knows it by another name, "
                     "--name");
}

int sign(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    const std::string& sub = args[0];
    if (sub == "keygen") {
        requireArgs(args, 2, 2);
        const fs::path folder = platform::pathFromText(args[1]);
        std::error_code ec;
        fs::create_directories(folder, ec);
        const signing::KeyPair pair = signing::generateKeyPair();
        signing::writePrivateKeyFile(folder / kKeyFileName, pair);
        std::cout << pair.publicKey << "\n";
        return 0;
    }
    const Args rest(args.begin() + 1, args.end());
    if (sub == "file") {
        CommandLine line;
        MaterialOption option;
        std::string keyFile;
        std::vector<std::string> files;
        line.app().add_option("KEYFILE", keyFile)->required();
        line.app().add_option("FILE", files)->required();
        withMaterialOption(line, option);
        line.parse(rest);
        const std::string key = platform::readTextFile(platform::pathFromText(keyFile));
        for (const std::string& name : files) {
            const fs::path file = platform::pathFromText(name);
            const sm::Material material = materialFor(file, option);
            platform::writeFilesTogether(signaturesOf(key, material, file, receivedBytes(material, file)));
            std::cout << platform::pathText(signatureFile(file)) << "\n";
        }
        return 0;
    }
    if (sub == "verify") {
        CommandLine line;
        MaterialOption option;
        std::string publicKey, name;
        line.app().add_option("PUBLIC_KEY", publicKey)->required();
        line.app().add_option("FILE", name)->required();
        withMaterialOption(line, option);
        line.parse(rest);
        const fs::path file = platform::pathFromText(name);
        std::string signature;
        try {
            signature = platform::readTextFile(signatureFile(file));
        } catch (const std::exception&) {
            std::cout << "unsigned\n";
            return 1;
        }
        const sm::Material material = materialFor(file, option);
        const bool valid = signing::verifyStatement(publicKey, material.kind, material.name,
                                                    signing::sha256Hex(receivedBytes(material, file)), signature);
        std::cout << (valid ? "valid" : "invalid") << "\n";
        return valid ? 0 : 1;
    }
    if (sub == "site") {
        requireArgs(args, 3, 3);
        const fs::path site = platform::pathFromText(args[2]);
        if (!fs::is_directory(site)) throw Error("The site folder \"" + args[2] + "\" does not exist");
        return signSite(platform::readTextFile(platform::pathFromText(args[1])), site);
    }
    if (sub == "public-key") {
        requireArgs(args, 2, 2);
        std::cout << signing::publicKeyOf(platform::readTextFile(platform::pathFromText(args[1]))) << "\n";
        return 0;
    }
    throw UsageError("unknown subcommand " + sub);
}

}  // namespace

void registerSignCommands(CommandTable& table) {
    table["sign"] = {
        "sign keygen DIR\n"
        "sign file KEYFILE FILE... [--kind KIND [--name NAME]]\n"
        "sign site KEYFILE SITE\n"
        "sign verify PUBLIC_KEY FILE [--kind KIND [--name NAME]]\n"
        "sign public-key KEYFILE",
        sign};
}

}  // namespace vorn::tool
