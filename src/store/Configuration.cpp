/*
 * Copies the named members of a settings object into the typed fields of one Configuration. Both
 * read overloads end in fromObject, the one without a folder after supplying the data folder. The
 * result is a snapshot, so a later change to the file does not reach it.
 */
#include "store/Configuration.h"

#include "common/Error.h"
#include "common/Text.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/SettingsObject.h"

namespace vorn::store {

Configuration Configuration::read() { return read(platform::dataFolder()); }

Configuration Configuration::read(const std::filesystem::path& folder) {
    return fromObject(SettingsObject::read(settingsFilePath(folder, {})));
}

Configuration Configuration::fromObject(const SettingsObject& o) {
    Configuration c;
    c.serverUrl = o.text("URL_BASE");
    c.token = o.text("Token");
    c.splashPicture = o.text("IMAGE_SPLASH");
    c.mainArchive = o.text("GRF_NAME");
    c.gameProgram = o.text("GAME_EXE");
    const std::string login = o.text("LOGIN_GAME");
    // The match is on exact text, so an empty setting or "00" gives None and raises nothing.
    c.loginMode = login == "0" ? LoginMode::Plain : login == "-1" ? LoginMode::LoginPanel : LoginMode::None;
    c.maxClientsText = o.text("MAX_CLIENTS");
    // Text that is not a number leaves maxClients empty here, so the other settings stay usable;
    // clientLimit() raises once the limit is really needed.
    c.maxClients = parseInt32(c.maxClientsText);
    c.securityHashOff = o.flag("SECURITY");
    c.music = o.text("BGM");
    c.advertisement = o.text("IMAGE_ADS");
    c.advertisementLink = o.text("LINK_IMAGE_ADS");
    c.dataPackageUrl = o.text("URL_DATA");
    c.filesPackageUrl = o.text("URL_DATA_SERVER");
    c.setupProgram = o.text("SETUP");
    c.commandPortText = o.text("SOCKET_PORT");
    c.expectedSecurityHash = o.text("HASH_SECURITY");
    c.expectedToolsHash = o.text("HASH_TOOLS");
    c.expectedSandboxHash = o.text("HASH_SANDBOX");
    return c;
}

int Configuration::clientLimit() const {
    if (!maxClients) throw ConvertError("'" + maxClientsText + "' is not a valid integer value");
    return *maxClients;
}

}  // namespace vorn::store
