/*
 * Talks to the patch server over HTTP and turns its answers into strings, flags and local files.
 * Most operations go through Call, which collects the whole body in memory; GetAndStore adds the
 * status check and the file write, and Member picks one value out of a JSON answer. No state is
 * kept between operations. An unexpected status usually gives an empty or false result, while an
 * exception reaches the caller unless the operation catches it around that step.
 */
#include "server/ServerManager.h"

#include <unistd.h>

#include "common/Error.h"
#include "common/Json.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "server/HttpClient.h"
#include "store/ConfiFile.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

const std::pair<std::string, std::string> kEncoding{"Accept-Encoding", "gzip, deflate"};
const std::pair<std::string, std::string> kAcceptAll{"Accept", "*/*"};

struct Answer {
    long status = 0;
    std::string body;
    // Kept beside the body for its headers, from which GetImageBG and GetNewVesionZIP take their
    // file names.
    http::Response response;
};

// Sends one request and gathers the answer. The status is handed back unjudged, since the success
// status differs between endpoints. A body of nullopt means no body at all, which is distinct from
// an empty one.
Answer Call(const std::string& method, const std::string& url, http::Headers headers,
            std::optional<std::string> body = std::nullopt) {
    http::Request req;
    req.method = method;
    req.url = url;
    req.headers = std::move(headers);
    req.body = std::move(body);
    Answer a;
    a.response = http::Fetch(req, a.body);
    a.status = a.response.status;
    return a;
}

// A string member of a JSON object body, as text; raises when the body is not a JSON object or
// lacks the member.
std::string Member(const std::string& body, const std::string& name) {
    const Json value = ParseJson(body);
    if (!value.is_object()) throw InvalidTypeError("The server's answer is not a JSON object");
    auto it = value.find(name);
    // A missing member raises instead of giving an empty string, which callers use for an
    // unsuccessful status.
    if (it == value.end()) throw Error("The server's answer has no member \"" + name + "\"");
    return JsonValueText(*it);
}

// GET returning the body on 200 and writing it to the data folder file.
std::string GetAndStore(const std::string& url, const http::Headers& headers, const std::string& file,
                        const std::string& method = "GET") {
    // A POST carries a present but empty body; a GET carries none.
    Answer a = Call(method, url, headers, method == "POST" ? std::optional<std::string>("") : std::nullopt);
    // The stored file from an earlier run stays untouched here. An empty result can also come from
    // a 200 with an empty body, and in that case the file has been overwritten.
    if (a.status != 200) return {};
    platform::WriteFileAtomic(platform::DataFolder() / file, a.body);
    return a.body;
}

}  // namespace

std::string TServerManager::TokenBody(const std::string& AToken) {
    Json body = Json::object();
    body["token"] = AToken;
    return JsonCompact(body);
}

// Guards names that are appended to a local folder: a separator or ".." could lead the path out of
// it, and a zero character would cut the name short in calls taking C strings. "bg.png" passes,
// "../bg.png" does not.
bool TServerManager::IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string TServerManager::GetStyle(const std::string& AUrlServer) {
    return GetAndStore(AUrlServer + "/get-style", {kEncoding}, "vorn.style");
}

// Unlike GetStyle and its like, hands the list to the caller without storing it.
std::string TServerManager::GetListFix(const std::string& AUrlServer) {
    Answer a = Call("GET", AUrlServer + "/get-list-fix", {kAcceptAll});
    return a.status == 200 ? a.body : std::string();
}

std::string TServerManager::GetVornAddress(const std::string& AUrlServer) {
    return GetAndStore(AUrlServer + "/get-address", {kEncoding}, "vorn.address");
}

std::string TServerManager::GetVornProc(const std::string& AUrlServer) {
    return GetAndStore(AUrlServer + "/get-vornproc", {kEncoding}, "vorn.proc");
}

std::string TServerManager::GetArchivesJSON(const std::string& AUrlServer) {
    return GetAndStore(AUrlServer + "/get-archives", {kEncoding}, "archives.os", "POST");
}

// The caller's last known hash travels in a request header, with an empty body, and the hash from
// the answer comes back.
std::string TServerManager::GetConfigJSON(const std::string& AUrlServer, const std::string& ALastHashConfig) {
    Answer a = Call("POST", AUrlServer + "/get-config-json", {{"lasthashconfig", ALastHashConfig}, kEncoding}, "");
    // This endpoint's success status is 202; a 200 gives an empty result here like any other
    // status.
    if (a.status != 202) return {};
    return Member(a.body, "lasthashconfig");
}

// Identifies the caller by a token in the JSON body. An answer of 200 without "LastHash" raises,
// so an empty result usually points to another status.
std::string TServerManager::GetLastHash(const std::string& AUrlServer, const std::string& AToken) {
    Answer a = Call("POST", AUrlServer + "/lasthash", {{"Content-Type", "application/json"}}, TokenBody(AToken));
    if (a.status != 200) return {};
    return Member(a.body, "LastHash");
}

// Here the request itself is inside the try, so network, JSON and file errors all give an empty
// string.
std::string TServerManager::GetFileSandBox(const std::string& AUrlServer, const std::string& AToken) {
    try {
        Answer a = Call("POST", AUrlServer + "/sandbox", {{"Content-Type", "application/json"}, kEncoding},
                        TokenBody(AToken));
        if (a.status != 200) return {};
        const std::string sandbox = Member(a.body, "sandbox");
        // Stores only the extracted member, not the JSON around it.
        platform::WriteFileAtomic(platform::DataFolder() / "vorn.sandbox", sandbox);
        return sandbox;
    } catch (...) {
        return {};
    }
}

TUpdateVersion TServerManager::GetLastVersion(const std::string& AUrlServer) {
    Answer a = Call("GET", AUrlServer + "/config/version", {kAcceptAll});
    if (a.status != 200) return {};
    // Both members are required: an answer lacking either one raises rather than giving a
    // half-filled version.
    return {Member(a.body, "version"), Member(a.body, "force_update")};
}

std::string TServerManager::GetStatusServer(const std::string& AUrlServer) {
    Answer a = Call("GET", AUrlServer + "/config/status", {kAcceptAll});
    return a.status == 200 ? a.body : std::string();
}

// Only the status decides; the body is fetched but not looked at.
bool TServerManager::GetStatusLive(const std::string& AUrlServer, const std::string& AChannel) {
    return Call("GET", AUrlServer + "/live/" + AChannel, {kEncoding, kAcceptAll}).status == 200;
}

std::string TServerManager::GetImageBG(const std::string& AUrlServer) {
    Answer a = Call("GET", AUrlServer + "/get-image", {kEncoding});
    if (a.status != 200) return {};
    try {
        // The server chooses the file name through this header, so it is checked before it becomes
        // part of a path.
        const std::string name = a.response.Header("Imagem");
        // A refused name changes nothing: the old background stays.
        if (!IsPlainFileName(name)) return {};
        const fs::path folder = platform::ImageFolder();
        // Comes after the name check and before the write, so that the new image is not among the
        // files this call removes.
        DeleteFilesByBaseName(folder, "bg");
        fs::create_directories(folder);
        platform::WriteFileAtomic(folder / name, a.body);
        return name;
    } catch (...) {
        return {};
    }
}

// Saves the archive in the data folder and unpacks it there. Errors while storing or unpacking
// give false, but an exception from the request passes through, because it is made before the try.
bool TServerManager::GetOSecurity(const std::string& AUrlServer) {
    Answer a = Call("GET", AUrlServer + "/get-os", {kAcceptAll, kEncoding});
    if (a.status != 200) return false;
    try {
        const fs::path zip = platform::DataFolder() / "vornsecurity.zip";
        platform::WriteFileAtomic(zip, a.body);
        if (!platform::FileExists(zip)) return false;
        return ExtractZipAndDelete(zip, platform::DataFolder());
    } catch (...) {
        return false;
    }
}

// Only stores the archive under the name the server gives; nothing is unpacked here.
bool TServerManager::GetNewVesionZIP(const std::string& AUrlServer) {
    Answer a = Call("GET", AUrlServer + "/get-new-version", {kAcceptAll, kEncoding});
    if (a.status != 200) return false;
    try {
        const std::string name = a.response.Header("filename");
        if (!IsPlainFileName(name)) return false;
        platform::WriteFileAtomic(platform::DataFolder() / name, a.body);
        return true;
    } catch (...) {
        return false;
    }
}

// Builds its own request instead of using Call, which offers no way to turn on redirects.
std::string TServerManager::GetImageStream(const std::string& AURL) {
    http::Request req;
    req.url = AURL;
    req.followRedirects = true;
    req.headers = {kEncoding, {"Accept", "image/*"}, {"User-Agent", http::kBrowserUserAgent}};
    std::string body;
    http::Fetch(req, body);
    return body;
}

bool TServerManager::SendLog(const std::string& AUrlServer, const std::string& AToken) {
    // Relative to the process's current folder, not to the program folder.
    const fs::path log = fs::path("vorn") / "vorn" / "vornArchives.log";
    if (!platform::FileExists(log)) return false;
    // The text must be in memory before the file is removed, as it becomes the request body.
    const std::string text = platform::ReadTextFile(log);
    std::error_code ec;
    // The error code version does not throw, so a log that cannot be removed is still sent.
    fs::remove(log, ec);
    // The token goes in a header here because the body is the log text itself.
    Answer a = Call("POST", AUrlServer + "/send-log", {{"Token", AToken}, {"Content-Type", "application/json"}}, text);
    return a.status == 200;
}

}  // namespace vorn
