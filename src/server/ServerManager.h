#pragma once
// The launcher's client of the operator's patch server. Each operation sends one request to the
// server base address + its path, waits for the whole answer, and turns it into a result and,
// for most endpoints, a file in the data folder (written only after the one success status).
#include <string>

namespace vorn {

struct TUpdateVersion {
    std::string Version;
    std::string ForceUpdate;
};

class TServerManager {
public:
    static std::string GetStyle(const std::string& AUrlServer);
    static std::string GetListFix(const std::string& AUrlServer);
    static std::string GetVornAddress(const std::string& AUrlServer);
    static std::string GetVornProc(const std::string& AUrlServer);
    static std::string GetArchivesJSON(const std::string& AUrlServer);
    static std::string GetConfigJSON(const std::string& AUrlServer, const std::string& ALastHashConfig);
    static std::string GetLastHash(const std::string& AUrlServer, const std::string& AToken);
    static std::string GetFileSandBox(const std::string& AUrlServer, const std::string& AToken);
    static TUpdateVersion GetLastVersion(const std::string& AUrlServer);
    static std::string GetStatusServer(const std::string& AUrlServer);
    static bool GetStatusLive(const std::string& AUrlServer, const std::string& AChannel);
    static std::string GetImageBG(const std::string& AUrlServer);
    static bool GetOSecurity(const std::string& AUrlServer);
    static bool GetNewVesionZIP(const std::string& AUrlServer);
    // The body of a complete address, whatever the status.
    static std::string GetImageStream(const std::string& AURL);
    static bool SendLog(const std::string& AUrlServer, const std::string& AToken);

    // The token body {"token":"..."} with the token escaped as a JSON string.
    static std::string TokenBody(const std::string& AToken);
    // True for a plain file name taken from a response header: not empty, not "." or "..", and
    // without a folder separator.
    static bool IsPlainFileName(const std::string& name);
};

}  // namespace vorn
