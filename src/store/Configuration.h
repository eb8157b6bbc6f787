#pragma once
// The operator's configuration ("vorn/config.json"), read once into typed fields. Whoever needs a
// setting takes a snapshot (Configuration::read) at the moment the launcher reads the file, and
// hands it on; nothing else deciphers the file.
#include <filesystem>
#include <optional>
#include <string>

namespace vorn::store {

class SettingsObject;

// How Play starts the game client ("LOGIN_GAME").
enum class LoginMode {
    Plain,       // "0": the client starts with "-1sak1"
    LoginPanel,  // "-1": the login panel shows and the account goes to the client
    None,        // anything else: no client is started
};

struct Configuration {
    std::string serverUrl;      // "URL_BASE"
    std::string token;          // "Token"
    std::string splashPicture;  // "IMAGE_SPLASH"
    std::string mainArchive;    // "GRF_NAME"
    std::string gameProgram;    // "GAME_EXE"
    LoginMode loginMode = LoginMode::None;
    std::string maxClientsText;        // "MAX_CLIENTS" as written
    std::optional<int> maxClients;     // ... as a number, when it is one
    bool securityHashOff = false;      // "SECURITY" is "-1"
    std::string music;                 // "BGM"
    std::string advertisement;         // "IMAGE_ADS"
    std::string advertisementLink;     // "LINK_IMAGE_ADS"
    std::string dataPackageUrl;        // "URL_DATA"
    std::string filesPackageUrl;       // "URL_DATA_SERVER"
    std::string setupProgram;          // "SETUP"
    std::string commandPortText;       // "SOCKET_PORT" as written
    std::string expectedSecurityHash;  // "HASH_SECURITY"
    std::string expectedToolsHash;     // "HASH_TOOLS"
    std::string expectedSandboxHash;   // "HASH_SANDBOX"

    // The data folder's configuration; `folder` defaults to the data folder. A missing file reads
    // as empty settings; a damaged one raises ConvertError, one that is not a JSON object
    // InvalidTypeError.
    static Configuration read();
    static Configuration read(const std::filesystem::path& folder);
    static Configuration fromObject(const SettingsObject& object);

    // Whether the command channel runs: "SOCKET_PORT" is neither empty nor "0".
    bool hasCommandChannel() const { return !commandPortText.empty() && commandPortText != "0"; }
    // The client limit; raises ConvertError ("'TEXT' is not a valid integer value") when
    // "MAX_CLIENTS" is not a whole number.
    int clientLimit() const;
};

}  // namespace vorn::store
