#pragma once
// The launcher's client of the operator's patch server. Each operation sends one request to the
// server base address + its path, waits for the whole answer, and turns it into a result and,
// for most endpoints, a file in the data folder (written only after the one success status).
// Every request belongs to the work of the context given (its stop and deadline end it).
#include <filesystem>
#include <optional>
#include <string>

#include "common/JobContext.h"

namespace vorn::api {

struct LauncherVersion {
    std::string version;
    std::string forceUpdate;
};

class PatchServerApi {
public:
    // The style, stored as "vorn.style" (with a signing key only when "/get-style.sig" signs it;
    // a refused one is logged, not stored, and answers empty).
    static std::string fetchStyle(const std::string& serverUrl, const JobContext& context = {});
    static std::string fetchListFix(const std::string& serverUrl, const JobContext& context = {});
    static std::string fetchVornAddress(const std::string& serverUrl, const JobContext& context = {});
    static std::string fetchVornProcess(const std::string& serverUrl, const JobContext& context = {});
    static std::string fetchArchives(const std::string& serverUrl, const JobContext& context = {});
    static std::string fetchConfig(const std::string& serverUrl, const std::string& configFingerprint,
                                   const JobContext& context = {});
    // Fetches the configuration when the server's differs from "config.json" of the data folder
    // and stores it there; with a signing key only when its signature ("/get-config-json.sig")
    // holds (else the stored one stays and the refusal is logged). True when a new one was stored.
    static bool refreshConfiguration(const std::string& serverUrl, const JobContext& context = {});
    static std::string fetchLastHash(const std::string& serverUrl, const std::string& token,
                                     const JobContext& context = {});
    // The same, with nothing for an answer other than 200 (no hash was given).
    static std::optional<std::string> tryFetchLastHash(const std::string& serverUrl, const std::string& token,
                                                       const JobContext& context = {});
    static std::string fetchSandboxList(const std::string& serverUrl, const std::string& token,
                                        const JobContext& context = {});
    static LauncherVersion fetchLastVersion(const std::string& serverUrl, const JobContext& context = {});
    static std::string fetchServerStatus(const std::string& serverUrl, const JobContext& context = {});
    static bool isLiveOnline(const std::string& serverUrl, const std::string& channel, const JobContext& context = {});
    static std::string downloadBackground(const std::string& serverUrl, const JobContext& context = {});
    static bool downloadSecurityModule(const std::string& serverUrl, const JobContext& context = {});
    // The release the server offers, put in the data folder: this system's ("/get-new-version/linux"
    // or "/windows") where the site has one, else its only one ("/get-new-version"); where it went.
    static std::optional<std::filesystem::path> downloadLauncherUpdate(const std::string& serverUrl,
                                                                       const JobContext& context = {});
    // The body of a complete address, whatever the status.
    static std::string fetchImage(const std::string& url, const JobContext& context = {});
    static bool sendLog(const std::string& serverUrl, const std::string& token, const JobContext& context = {});

    // The token body {"token":"..."} with the token escaped as a JSON string.
    static std::string tokenBody(const std::string& token);
    // True for a plain file name taken from a response header: not empty, not "." or "..",
    // without a folder separator, ":", a control character or a trailing dot or blank.
    static bool isPlainFileName(const std::string& name);
    // True for a name the background picture may take in the picture folder: a plain file name
    // with the extension of a picture or video the window shows, and none of the launcher's own.
    static bool isBackgroundName(const std::string& name);
};

}  // namespace vorn::api
