#pragma once
// What a launcher with a signing key (common/Signing.h) asks of the patch server before anything
// it hands out is stored or applied: a valid detached signature, served at the answer's address +
// ".sig", over the update list, the list-fix list, each launcher release, the security module,
// the configuration, the style and the files and data packages, each signed as its own kind under
// its own name; in every entry of a signed list the SHA-256 ("sha256") of the file it names, which
// the file must match; signed lists no older than the last one accepted; and releases newer than
// the running program. Without a key nothing is asked and nothing here is called.
//
// The checks answer with a Status: done when the material is accepted, else refused with the reason.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/JobContext.h"
#include "common/Json.h"
#include "common/Result.h"

namespace vorn::api::signed_material {

// A key is built in (or was given to a tool): signatures are required.
bool required();

// What a signature is made for: the kind of material and the name the launcher knows it by (the
// site's file name; a release's own file name).
struct Material {
    std::string kind;
    std::string name;
    bool operator==(const Material&) const = default;
};
Material updateListMaterial();
Material listFixListMaterial();
Material securityModuleMaterial();
Material configurationMaterial();
Material styleMaterial();
Material releaseMaterial(const std::string& fileName);
Material filesPackageMaterial();
Material dataPackageMaterial();
// The material a file of a site is, by its place in the site (`relative`, "/" separators):
// "updatelist.json", "listfix.json", "vornsecurity.zip", "config.json", "vorn.style", a file of
// "new-version/", "files.zip" and "data.grf"; nothing for another file.
std::optional<Material> materialOfSiteFile(const std::string& relative);

// The signature text served at `signatureUrl`; nothing when none could be fetched (an answer
// other than 200, or no answer). Never raises.
std::optional<std::string> fetchSignature(const std::string& signatureUrl, const JobContext& context = {});

// Whether `signatureText` (nothing: none was served) signs `bytes`, or the whole file, as
// `material`, by the trusted key.
Status checkSignature(const Material& material, std::string_view bytes,
                      const std::optional<std::string>& signatureText);
Status checkFileSignature(const Material& material, const std::filesystem::path& file,
                          const std::optional<std::string>& signatureText);
// The same with the signature served at `signatureUrl`.
Status checkServedSignature(const Material& material, std::string_view bytes, const std::string& signatureUrl,
                            const JobContext& context = {});

// The lists whose highest id the launcher remembers ("vorn/vorn.accepted").
constexpr const char* kUpdateList = "updatelist";
constexpr const char* kListFixList = "listfix";
// The highest id of the list `entries` (a JSON array of objects with "id"); -1 when none is usable.
int64_t highestListId(const Json& entries);
// A signed list whose highest id is below that of the last one accepted is a replay of an older
// one. When the record was lost to damage, `appliedFloor` (the highest id the installation's own
// ledger holds) stands in for it. Never raises.
Status checkNotOlderList(const char* list, int64_t highestId, int64_t appliedFloor = -1);
// Remembers the highest id of an accepted list (never lowers it). Raises IoError.
void recordAcceptedList(const char* list, int64_t highestId);

// The SHA-256 that a signed list entry gives for its file ("sha256"); empty when it gives none.
std::string entryHash(const Json& entry);
// Whether the file matches the hash of its signed list entry (`expected` empty: the entry had none).
Status checkFileHash(const std::filesystem::path& file, const std::string& expected);

// Launcher releases carry their version in the zip archive's comment ("vorn-release A.B.C.D"),
// inside the signed bytes.
std::string releaseComment(const std::string& version);
// The version a release carries; empty when it carries none.
std::string releaseVersion(const std::filesystem::path& release);
// True for four whole numbers joined by dots (1.2.0.0).
bool isReleaseVersion(const std::string& text);
// True when `version` is four numbers that come after the four numbers of `than`.
bool isNewerVersion(const std::string& version, const std::string& than);
// A release is installed only when signed by the trusted key (as a release of its file name) and
// newer than `ownVersion`.
// `name`: the release's file name as the server gave it (the file may wait under another).
Status checkRelease(const std::filesystem::path& release, const std::string& name,
                    const std::optional<std::string>& signatureText, const std::string& ownVersion);

// Writes a refusal to the event log: what was refused, and why. Never raises.
void logRefusal(const std::string& what, const std::string& why);

}  // namespace vorn::api::signed_material
