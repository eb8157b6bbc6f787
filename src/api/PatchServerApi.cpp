#include "api/PatchServerApi.h"

#include <algorithm>

#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "net/HttpClient.h"
#include "platform/BaseNameFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "platform/Zip.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/OwnFiles.h"

namespace vorn::api {

namespace {

namespace fs = std::filesystem;

// The most the security module may unpack to.
constexpr uint64_t kSecurityModuleBytes = 256ull << 20;

const std::pair<std::string, std::string> kEncoding{"Accept-Encoding", "gzip, deflate"};
const std::pair<std::string, std::string> kAcceptAll{"Accept", "*/*"};

struct Answer {
    long status = 0;
    std::string body;
    net::Response response;
};

Answer call(const JobContext& context, const std::string& method, const std::string& url, net::Headers headers,
            std::optional<std::string> body = std::nullopt) {
    net::Request req;
    req.method = method;
    req.url = url;
    req.headers = std::move(headers);
    req.body = std::move(body);
    Answer a;
    a.response = net::fetch(req, a.body, context);
    a.status = a.response.status;
    return a;
}

// A string member of a JSON object body, as text; raises when the body is not a JSON object or
// lacks the member.
std::string member(const std::string& body, const std::string& name) {
    const Json value = parseJson(body);
    if (!value.is_object()) throw InvalidTypeError("The server's answer is not a JSON object");
    auto it = value.find(name);
    if (it == value.end()) throw Error("The server's answer has no member \"" + name + "\"");
    // The value need not be a JSON string: an integer such as -1 comes back as the text "-1", the
    // form decideShow compares the force_update member with.
    return jsonValueText(*it);
}

// GET returning the body on 200 and writing it to the data folder file.
std::string getAndStore(const JobContext& context, const std::string& url, const net::Headers& headers,
                        const std::string& file, const std::string& method = "GET") {
    Answer a = call(context, method, url, headers, method == "POST" ? std::optional<std::string>("") : std::nullopt);
    if (a.status != 200) return {};
    platform::writeFileAtomic(platform::dataFolder() / file, a.body);
    return a.body;
}

}  // namespace

std::string PatchServerApi::tokenBody(const std::string& token) {
    Json body = Json::object();
    body["token"] = token;
    return jsonCompact(body);
}

bool PatchServerApi::isPlainFileName(const std::string& name) {
    // Names Windows would read as another (trailing dots and blanks, a stream after ":") or as
    // none at all are refused like folder separators.
    if (platform::comparableName(name).empty() || name.back() == '.' || name.back() == ' ') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

namespace {

// With a signing key: whether `bytes` from the server are signed as `material` by the signature at
// `signatureUrl` (a refusal is logged as `what`); always true without one.
bool signedWhenRequired(const signed_material::Material& material, const std::string& bytes,
                        const std::string& signatureUrl, const std::string& what, const JobContext& context) {
    if (!signed_material::required()) return true;
    const Status signature = signed_material::checkServedSignature(material, bytes, signatureUrl, context);
    if (!signature) signed_material::logRefusal(what, signature.reason());
    return signature.ok();
}

}  // namespace

bool PatchServerApi::isBackgroundName(const std::string& name) {
    static const char* const kPictureExtensions[] = {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".webp", ".avi", ".mp4"};
    if (!isPlainFileName(name) || store::isLauncherOwnFileName(name)) return false;
    // Only "bg" with a picture's extension: never another picture of the skin (a button's, which
    // the background would replace).
    if (platform::comparableName(platform::baseNameWithoutExtension(name)) != "bg") return false;
    const std::string ext = platform::nameExtension(name);
    return std::any_of(std::begin(kPictureExtensions), std::end(kPictureExtensions),
                       [&](const char* picture) { return ext == picture; });
}

std::string PatchServerApi::fetchStyle(const std::string& serverUrl, const JobContext& context) {
    Answer a = call(context, "GET", serverUrl + "/get-style", {kEncoding});
    if (a.status != 200) return {};
    if (!signedWhenRequired(signed_material::styleMaterial(), a.body, serverUrl + "/get-style.sig", "the style",
                            context))
        return {};
    platform::writeFileAtomic(platform::dataFolder() / "vorn.style", a.body);
    return a.body;
}

bool PatchServerApi::refreshConfiguration(const std::string& serverUrl, const JobContext& context) {
    const fs::path file = platform::dataFolder() / "config.json";
    const std::string fresh = fetchConfig(serverUrl, store::fileFingerprint(file), context);
    if (fresh.empty()) return false;
    if (!signedWhenRequired(signed_material::configurationMaterial(), fresh, serverUrl + "/get-config-json.sig",
                            "the configuration", context))
        return false;
    platform::writeFileAtomic(file, fresh);
    return true;
}

std::string PatchServerApi::fetchListFix(const std::string& serverUrl, const JobContext& context) {
    Answer a = call(context, "GET", serverUrl + "/get-list-fix", {kAcceptAll});
    return a.status == 200 ? a.body : std::string();
}

std::string PatchServerApi::fetchVornAddress(const std::string& serverUrl, const JobContext& context) {
    return getAndStore(context, serverUrl + "/get-address", {kEncoding}, "vorn.address");
}

std::string PatchServerApi::fetchVornProcess(const std::string& serverUrl, const JobContext& context) {
    return getAndStore(context, serverUrl + "/get-vornproc", {kEncoding}, "vorn.proc");
}

std::string PatchServerApi::fetchArchives(const std::string& serverUrl, const JobContext& context) {
    return getAndStore(context, serverUrl + "/get-archives", {kEncoding}, "archives.os", "POST");
}

std::string PatchServerApi::fetchConfig(const std::string& serverUrl, const std::string& configFingerprint,
                                        const JobContext& context) {
    Answer a =
        call(context, "POST", serverUrl + "/get-config-json", {{"lasthashconfig", configFingerprint}, kEncoding}, "");
    if (a.status != 202) return {};
    return member(a.body, "lasthashconfig");
}

std::string PatchServerApi::fetchLastHash(const std::string& serverUrl, const std::string& token,
                                          const JobContext& context) {
    return tryFetchLastHash(serverUrl, token, context).value_or(std::string());
}

std::optional<std::string> PatchServerApi::tryFetchLastHash(const std::string& serverUrl, const std::string& token,
                                                            const JobContext& context) {
    Answer a = call(context, "POST", serverUrl + "/lasthash", {{"Content-Type", "application/json"}}, tokenBody(token));
    if (a.status != 200) return std::nullopt;
    return member(a.body, "LastHash");
}

std::string PatchServerApi::fetchSandboxList(const std::string& serverUrl, const std::string& token,
                                             const JobContext& context) {
    try {
        Answer a = call(context, "POST", serverUrl + "/sandbox", {{"Content-Type", "application/json"}, kEncoding},
                        tokenBody(token));
        if (a.status != 200) return {};
        const std::string sandbox = member(a.body, "sandbox");
        platform::writeFileAtomic(platform::dataFolder() / "vorn.sandbox", sandbox);
        return sandbox;
    } catch (...) {
        return {};
    }
}

LauncherVersion PatchServerApi::fetchLastVersion(const std::string& serverUrl, const JobContext& context) {
    // A site of launchers of both systems answers each system's own version; a site of one
    // system has only the common one.
    Answer a = call(context, "GET", serverUrl + "/config/version/" + platform::releaseSystem(), {kAcceptAll});
    if (a.status == 404) a = call(context, "GET", serverUrl + "/config/version", {kAcceptAll});
    if (a.status != 200) return {};
    return {member(a.body, "version"), member(a.body, "force_update")};
}

std::string PatchServerApi::fetchServerStatus(const std::string& serverUrl, const JobContext& context) {
    Answer a = call(context, "GET", serverUrl + "/config/status", {kAcceptAll});
    return a.status == 200 ? a.body : std::string();
}

bool PatchServerApi::isLiveOnline(const std::string& serverUrl, const std::string& channel, const JobContext& context) {
    return call(context, "GET", serverUrl + "/live/" + channel, {kEncoding, kAcceptAll}).status == 200;
}

namespace {

// GET into `file`, a temporary file: true when the server answered 200, and the body is then
// complete in it. Another status, or a file that cannot be written, stores nothing and answers
// false; transport failures raise.
bool downloadInto(const JobContext& context, platform::TemporaryFile& file, const std::string& url,
                  net::Headers headers, net::Response& response, long* failedStatus = nullptr) {
    net::Request req;
    req.url = url;
    req.headers = std::move(headers);
    req.requireSuccess = true;
    try {
        net::FileSink sink(file.path());
        response = net::perform(req, &sink, context);
        sink.close();
    } catch (const HttpStatusError& e) {
        if (failedStatus) *failedStatus = e.status();
        return false;
    } catch (const IoError&) {
        return false;
    }
    return response.status == 200;
}

}  // namespace

std::string PatchServerApi::downloadBackground(const std::string& serverUrl, const JobContext& context) {
    const fs::path folder = platform::imageFolder();
    fs::create_directories(folder);
    platform::TemporaryFile file(folder / "bg");
    net::Response response;
    if (!downloadInto(context, file, serverUrl + "/get-image", {kEncoding}, response)) return {};
    try {
        const std::string name = response.header("Imagem");
        // A refused name changes nothing: the old background stays.
        if (!isBackgroundName(name)) {
            signed_material::logRefusal("the background picture", "its name \"" + name + "\" is not a picture's");
            return {};
        }
        // The new picture is in place before the old ones go, so a failure leaves a background.
        file.commit(folder / name);
        platform::deleteFilesByBaseName(folder, "bg", name);
        return name;
    } catch (...) {
        return {};
    }
}

bool PatchServerApi::downloadSecurityModule(const std::string& serverUrl, const JobContext& context) {
    const fs::path incoming = platform::incomingFolder();
    std::error_code ec;
    fs::create_directories(incoming, ec);
    platform::TemporaryFile file(incoming / "vornsecurity.zip");
    net::Response response;
    if (!downloadInto(context, file, serverUrl + "/get-os", {kAcceptAll, kEncoding}, response)) return false;
    if (signed_material::required()) {
        // Checked before anything of it is unpacked beside the launcher.
        const Status signature =
            signed_material::checkFileSignature(signed_material::securityModuleMaterial(), file.path(),
                                                signed_material::fetchSignature(serverUrl + "/get-os.sig", context));
        if (!signature) {
            signed_material::logRefusal("the security module", signature.reason());
            return false;
        }
    }
    // The module's files go into the data folder beside the launcher's own, none of which it may
    // replace but the module itself.
    platform::ZipRules rules;
    rules.staging = incoming / "module";
    rules.maxBytes = kSecurityModuleBytes;
    rules.acceptName = [](const fs::path& relative) -> Status {
        const std::string name = platform::genericPathText(relative);
        if (name.find('/') != std::string::npos) return refuse("the module's files lie in the data folder itself");
        if (platform::comparableName(name) != "vornsecurity.dll" && store::isLauncherOwnFileName(name))
            return refuse("it would replace one of the launcher's own files");
        return {};
    };
    const auto unpacked = platform::unpackZip(file.path(), platform::dataFolder(), rules);
    if (!unpacked) signed_material::logRefusal("the security module", unpacked.reason());
    return unpacked.ok();
}

std::optional<fs::path> PatchServerApi::downloadLauncherUpdate(const std::string& serverUrl,
                                                               const JobContext& context) {
    std::error_code ec;
    fs::create_directories(platform::incomingFolder(), ec);
    platform::TemporaryFile file(platform::incomingFolder() / "new-version");
    net::Response response;
    // This system's release first (a site of both systems), else the site's one release.
    const std::string system = platform::releaseSystem();
    std::string folder = "/new-version/" + system + "/";
    long status = 0;
    if (!downloadInto(context, file, serverUrl + "/get-new-version/" + system, {kAcceptAll, kEncoding}, response,
                      &status)) {
        if (status != 404) return std::nullopt;
        folder = "/new-version/";
        if (!downloadInto(context, file, serverUrl + "/get-new-version", {kAcceptAll, kEncoding}, response))
            return std::nullopt;
    }
    try {
        const std::string name = response.header("filename");
        // The package may not take the place of one of the launcher's own files.
        if (!isPlainFileName(name) || store::isLauncherOwnFileName(name)) return std::nullopt;
        std::optional<std::string> signature;
        if (signed_material::required()) {
            // Kept only when signed by the built-in key and newer than this launcher; its
            // signature goes beside it, for the updater to check again.
            signature =
                signed_material::fetchSignature(serverUrl + folder + net::addressOfPath(name) + ".sig", context);
            const Status accepted =
                signed_material::checkRelease(file.path(), name, signature, platform::programVersion());
            if (!accepted) {
                signed_material::logRefusal("the launcher release " + name, accepted.reason());
                return std::nullopt;
            }
            platform::writeFileAtomic(platform::dataFolder() / (name + ".sig"), *signature);
        }
        file.commit(platform::dataFolder() / name);
        return platform::dataFolder() / name;
    } catch (...) {
        return std::nullopt;
    }
}

std::string PatchServerApi::fetchImage(const std::string& url, const JobContext& context) {
    net::Request req;
    req.url = url;
    req.followRedirects = true;
    req.headers = {kEncoding, {"Accept", "image/*"}, {"User-Agent", net::kBrowserUserAgent}};
    std::string body;
    net::fetch(req, body, context);
    return body;
}

bool PatchServerApi::sendLog(const std::string& serverUrl, const std::string& token, const JobContext& context) {
    // Relative to the process's current folder, not to the program folder.
    const fs::path log = fs::path("vorn") / "vorn" / "vornArchives.log";
    if (!platform::fileExists(log)) return false;
    const std::string text = platform::readTextFile(log);
    std::error_code ec;
    fs::remove(log, ec);
    Answer a =
        call(context, "POST", serverUrl + "/send-log", {{"Token", token}, {"Content-Type", "application/json"}}, text);
    return a.status == 200;
}

}  // namespace vorn::api
