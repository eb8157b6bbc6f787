#pragma once
// The reference patch server's answers that are files of the site as they stand: served by
// `vorn-tool serve` itself, and statically by nginx in the configuration it prints.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"

namespace vorn::tool {

// The answers that are a file of the site as it stands (GET routes; nginx serves them statically).
struct StaticRoute {
    const char* route;
    const char* file;
    const char* type;
};
inline constexpr StaticRoute kStaticRoutes[] = {
    {"/get-style", "vorn.style", "text/plain"},
    {"/get-list-fix", "listfix.json", "application/json"},
    {"/get-address", "address.txt", "text/plain"},
    {"/get-vornproc", "vornproc.txt", "text/plain"},
    {"/config/version", "version.json", "application/json"},
    {"/config/status", "status.txt", "text/plain"},
    {"/updatelist", "updatelist.json", "application/json"},
    {"/get-os", "vornsecurity.zip", "application/octet-stream"},
    // The signatures of what a signing launcher checks (`vorn-tool sign site` writes them).
    {"/updatelist.sig", "updatelist.json.sig", "text/plain"},
    {"/get-list-fix.sig", "listfix.json.sig", "text/plain"},
    {"/get-os.sig", "vornsecurity.zip.sig", "text/plain"},
    {"/get-config-json.sig", "config.json.sig", "text/plain"},
    {"/get-style.sig", "vorn.style.sig", "text/plain"},
    // Their sequenced signatures, which let launchers refuse an older copy.
    {"/updatelist.sig3", "updatelist.json.sig3", "text/plain"},
    {"/get-list-fix.sig3", "listfix.json.sig3", "text/plain"},
    {"/get-os.sig3", "vornsecurity.zip.sig3", "text/plain"},
    {"/get-config-json.sig3", "config.json.sig3", "text/plain"},
    {"/get-style.sig3", "vorn.style.sig3", "text/plain"},
};
// The folders whose files are served under /FOLDER/NAME as they stand ("new-version" for the
// releases' signatures).
inline constexpr const char* kStaticFolders[] = {"update", "fix", "files", "new-version"};

// The systems a site may hold a release of its own for, each in `new-version/SYSTEM/` with its own
// `version.json`, answered at /config/version/SYSTEM and /get-new-version/SYSTEM (launchers ask
// their system's routes first and the common ones when those answer 404).
inline constexpr const char* kReleaseSystems[] = {"windows", "linux"};

// The folder of the releases of `system` ("new-version/SYSTEM"; the common "new-version" for an
// empty system) and the version file that offers one ("new-version/SYSTEM/version.json", or the
// common "version.json").
std::filesystem::path releaseFolder(const std::filesystem::path& site, const std::string& system = {});
std::filesystem::path versionFile(const std::filesystem::path& site, const std::string& system = {});
// The "version" its version file offers, or empty.
std::string offeredVersion(const std::filesystem::path& site, const std::string& system = {});
// Every release in that folder (its files but signatures and version.json), in name order.
std::vector<std::filesystem::path> siteReleases(const std::filesystem::path& site, const std::string& system = {});
// The launcher release the site offers at /get-new-version[/SYSTEM]: the one carrying the offered
// version, else the newest (its name goes out in the "filename" header).
std::optional<std::filesystem::path> offeredRelease(const std::filesystem::path& site, const std::string& system = {});
// The background picture the site hands out at /get-image: `img/bg.*` (its name goes out in the
// "Imagem" header).
std::optional<std::filesystem::path> offeredBackground(const std::filesystem::path& site);

// The site file an address of the site serves: the address's path (after its host), decoded, when
// it lies in one of the site's static folders ("fix", "update", "files"); nothing otherwise.
std::optional<std::filesystem::path> siteFileOfAddress(const std::filesystem::path& site, const std::string& address);

// Why the site's admin secret (SITE/.admin-secret) may not be used: other users of the machine can
// read it; and how to mend that.
std::string adminSecretExposed(const std::filesystem::path& site);

// vorn-tool serve --print-nginx-conf SITE [--listen [ADDRESS:]PORT] [--upstream HOST:PORT]
// [--standalone FOLDER]: the nginx configuration for a site (NginxConfig.cpp).
int printNginxConfig(const Args& args);

}  // namespace vorn::tool
