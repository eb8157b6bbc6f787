/*
 * Decides whether files served by the patch server may be used, by checking their signatures and
 * refusing copies older than ones accepted before. A check hashes the bytes, verifies a signature
 * that binds kind, name and SHA-256 to the trusted key, then compares its signing number with a
 * record kept twice in the data folder. Most kinds are recorded as soon as they pass. The two
 * lists take a second step: their signing number waits in memory until the caller has checked
 * their ids and calls recordAcceptedList. Entries of a signed list then vouch for single files by
 * hash, and a release must also carry a version newer than the running one.
 */
#include "api/SignedMaterial.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "common/Signing.h"
#include "common/Text.h"
#include "net/HttpClient.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ZipArchive.h"
#include "store/DamagedRecords.h"
#include "store/EventLog.h"
#include "store/RecordFiles.h"

namespace vorn::api::signed_material {

namespace fs = std::filesystem;

namespace {

// Written by releaseComment and looked for by releaseVersion; the blank at its end belongs to it,
// so what follows is the bare version.
constexpr std::string_view kReleasePrefix = "vorn-release ";

// The record is one JSON object with two sorts of keys: a list's name with its highest accepted
// id, and "signed KIND NAME" with the newest signing number.
fs::path acceptedRecord() { return platform::dataFolder() / store::records::kAcceptedLists; }
fs::path acceptedCopy() { return platform::dataFolder() / store::records::kAcceptedListsCopy; }

// One copy of the record; a copy that cannot be read goes aside (and counts as none).
Json readAcceptedCopy(const fs::path& path) {
    std::error_code ec;
    // A missing copy is no damage and is not set aside. symlink_status does not follow links, so a
    // link whose target is gone still counts as present and goes on to the read.
    if (!fs::exists(fs::symlink_status(path, ec))) return Json::object();
    try {
        auto record = tryParseJson(platform::readFileBytes(path));
        if (record && record->is_object()) return *record;
        store::setAsideDamaged(path, "it is not a JSON object");
    } catch (const std::exception& e) {
        // Setting aside can fail too; that is swallowed so the other copy still gets read.
        try {
            store::setAsideDamaged(path, e.what());
        } catch (const std::exception&) {
        }
    }
    return Json::object();
}

// The record is kept twice, so one damaged copy does not undo the replay protection: the highest
// id either readable copy holds for a list counts.
Json readAccepted() {
    Json merged = readAcceptedCopy(acceptedRecord());
    const Json copy = readAcceptedCopy(acceptedCopy());
    // With {"a":5} in the first copy and {"a":7,"b":2} in the second, the result is {"a":7,"b":2}.
    // An integer here also replaces a value of another type in the first copy.
    for (auto it = copy.begin(); it != copy.end(); ++it) {
        if (!it.value().is_number_integer()) continue;
        const auto mine = merged.find(it.key());
        if (mine == merged.end() || !mine->is_number_integer() || mine->get<int64_t>() < it.value().get<int64_t>())
            merged[it.key()] = it.value();
    }
    return merged;
}

// Raises numbers of the record (never lowers one); both copies hold the record afterwards.
void raiseNumbers(const std::vector<std::pair<std::string, int64_t>>& numbers) {
    Json record = readAccepted();
    for (const auto& [key, value] : numbers) {
        const auto seen = record.find(key);
        if (seen == record.end() || !seen->is_number_integer() || seen->get<int64_t>() < value) record[key] = value;
    }
    // (A copy set aside as damaged is written again.)
    const std::string text = jsonCompact(record);
    // A copy is written only when its text differs. An unreadable one leaves "held" empty, which
    // never equals the record's text, so it is rewritten. If the second write throws, the first
    // copy already has the raised numbers and readAccepted takes them from there.
    for (const fs::path& copy : {acceptedRecord(), acceptedCopy()}) {
        std::string held;
        try {
            held = platform::fileExists(copy) ? platform::readFileBytes(copy) : std::string();
        } catch (const std::exception&) {
        }
        if (held != text) platform::writeFileAtomic(copy, text);
    }
}

std::optional<std::array<uint64_t, 4>> versionNumbers(const std::string& text) {
    std::array<uint64_t, 4> out{};
    size_t at = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t end = i + 1 < out.size() ? text.find('.', at) : text.size();
        // Refuses a missing dot, an empty part and more than nine digits; the last keeps each
        // number below 1,000,000,000, so the sum below cannot overflow.
        if (end == std::string::npos || end == at || end - at > 9) return std::nullopt;
        for (size_t k = at; k < end; ++k) {
            if (text[k] < '0' || text[k] > '9') return std::nullopt;
            out[i] = out[i] * 10 + static_cast<uint64_t>(text[k] - '0');
        }
        at = end + 1;
    }
    return out;
}

}  // namespace

// Signatures are demanded only when a trusted key is set. The check functions below do not ask
// this themselves.
bool required() { return !signing::trustedKey().empty(); }

namespace {

// An exception or a status other than 200 gives nothing, which the checks turn into a refusal.
std::optional<std::string> fetchSignatureText(const std::string& signatureUrl, const JobContext& context) {
    net::Request req;
    req.url = signatureUrl;
    req.headers = {{"Accept", "*/*"}};
    std::string body;
    // A signature is some 90 bytes; anything much larger is not one.
    req.maxBodyBytes = 4096;
    try {
        if (net::fetch(req, body, context).status != 200) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return body;
}

}  // namespace

std::optional<std::string> fetchSignature(const std::string& signatureUrl, const JobContext& context) {
    // The sequenced signature first (FILE.sig3); a site signed before it had one has only FILE.sig.
    if (auto sequenced = fetchSignatureText(signatureUrl + "3", context)) return sequenced;
    // Also reached when the first request failed for another reason. A signature without a number
    // counts as 0, so it passes only while no higher signing of that material is recorded.
    return fetchSignatureText(signatureUrl, context);
}

// Kind and name are both part of the signed statement and of the record's key. Changing either
// makes existing signatures fail and starts a new entry in the record.
Material updateListMaterial() { return {"update-list", "updatelist.json"}; }
Material listFixListMaterial() { return {"list-fix-list", "listfix.json"}; }
Material securityModuleMaterial() { return {"security-module", "vornsecurity.zip"}; }
Material configurationMaterial() { return {"configuration", "config.json"}; }
Material styleMaterial() { return {"style", "vorn.style"}; }
Material releaseMaterial(const std::string& fileName) { return {"launcher-release", fileName}; }
Material filesPackageMaterial() { return {"files-package", "files.zip"}; }
Material dataPackageMaterial() { return {"data-package", "data.grf"}; }

// Fixed names must match exactly. "new-version/app.zip" gives the release "app.zip", while
// "new-version/" alone and "new-version/a/b" give nothing.
std::optional<Material> materialOfSiteFile(const std::string& relative) {
    for (const Material& m : {updateListMaterial(), listFixListMaterial(), securityModuleMaterial(),
                              configurationMaterial(), styleMaterial(), filesPackageMaterial(), dataPackageMaterial()})
        if (relative == m.name) return m;
    constexpr std::string_view kReleases = "new-version/";
    if (relative.starts_with(kReleases) && relative.size() > kReleases.size() &&
        relative.find('/', kReleases.size()) == std::string::npos)
        return releaseMaterial(relative.substr(kReleases.size()));
    return std::nullopt;
}

namespace {

// The signings of lists verified but not yet accepted (their ids are checked after the signature).
std::mutex g_pendingMutex;
// Keyed by sequenceKey and guarded by the mutex above; a later check of the same list replaces the
// number.
std::map<std::string, int64_t> g_pendingSequences;

// The record of the newest signing accepted of a kind and name.
std::string sequenceKey(const Material& material) { return "signed " + material.kind + " " + material.name; }

// The signature is verified before its number is trusted for anything. With 12 recorded, number 11
// is refused, 12 passes again so the same copy can be fetched twice, and 13 passes and raises the
// record.
Status checkHashSignature(const Material& material, const std::string& sha256,
                          const std::optional<std::string>& signatureText) {
    if (!signatureText) return refuse("no signature could be fetched");
    // A sequenced signature carries its signing's number; one without counts as the oldest.
    uint64_t sequence = 0;
    if (signatureText->starts_with("sequence ")) {
        const auto verified = signing::verifySequencedSignature(signing::trustedKey(), material.kind, material.name,
                                                                sha256, *signatureText);
        if (!verified) return refuse("the signature is wrong");
        sequence = *verified;
    } else if (!signing::verifyStatement(signing::trustedKey(), material.kind, material.name, sha256, *signatureText)) {
        return refuse("the signature is wrong");
    }
    // A copy signed before the one accepted last is an older copy played back: refused.
    const std::string key = sequenceKey(material);
    const Json record = readAccepted();
    const auto seen = record.find(key);
    if (seen != record.end() && seen->is_number_integer() && static_cast<int64_t>(sequence) < seen->get<int64_t>())
        return refuse("it was signed (sequence " + std::to_string(sequence) + ") before the " + material.kind +
                      " accepted last (sequence " + std::to_string(seen->get<int64_t>()) + "): an older copy");
    // Nothing to record: 0 gets this far only while no higher number is held.
    if (sequence == 0) return {};
    // A list is accepted only after its ids are checked too: its signing is recorded with them
    // (recordAcceptedList). Anything else is accepted now.
    if (material == updateListMaterial() || material == listFixListMaterial()) {
        std::lock_guard lock(g_pendingMutex);
        g_pendingSequences[key] = static_cast<int64_t>(sequence);
        return {};
    }
    // A signing that cannot be recorded is refused, since an older copy could not be recognised
    // afterwards.
    try {
        raiseNumbers({{key, static_cast<int64_t>(sequence)}});
    } catch (const std::exception& e) {
        return refuse(std::string("its signing could not be recorded: ") + e.what());
    }
    return {};
}

}  // namespace

// The statement signed covers the SHA-256 and not the bytes, so data in memory and files on disk
// share one check.
Status checkSignature(const Material& material, std::string_view bytes,
                      const std::optional<std::string>& signatureText) {
    return checkHashSignature(material, signing::sha256Hex(bytes), signatureText);
}

Status checkFileSignature(const Material& material, const fs::path& file,
                          const std::optional<std::string>& signatureText) {
    // Asked before hashing, so a large file is not read in vain.
    if (!signatureText) return refuse("no signature could be fetched");
    try {
        return checkHashSignature(material, signing::sha256FileHex(file), signatureText);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}

Status checkServedSignature(const Material& material, std::string_view bytes, const std::string& signatureUrl,
                            const JobContext& context) {
    return checkSignature(material, bytes, fetchSignature(signatureUrl, context));
}

// Ids may be numbers or text: [{"id":3},{"id":"12"},{"name":"x"}] gives 12. Without a usable id
// the answer is -1, which is below any recorded id from 0 up.
int64_t highestListId(const Json& entries) {
    int64_t highest = -1;
    if (!entries.is_array()) return highest;
    for (const auto& entry : entries) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        if (id == entry.end()) continue;
        int64_t value = 0;
        if ((id->is_number_integer() || id->is_string()) && parseInt64(jsonValueText(*id), value))
            highest = std::max(highest, value);
    }
    return highest;
}

// An equal id passes, as the same list is served again: with 40 recorded, 40 is accepted and 39
// refused. Nothing is recorded here.
Status checkNotOlderList(const char* list, int64_t highestId, int64_t appliedFloor) {
    const Json record = readAccepted();
    const auto seen = record.find(list);
    if (seen != record.end() && seen->is_number_integer()) {
        const int64_t accepted = seen->get<int64_t>();
        if (highestId >= accepted) return {};
        return refuse("its highest id " + std::to_string(highestId) + " is below " + std::to_string(accepted) +
                      ", the highest of a list accepted before");
    }
    // The record was lost to damage (both copies set aside): what the installation applied stands
    // in for it, so a damaged record never lets an older list through.
    std::error_code ec;
    // One set-aside copy is enough for the floor to apply. With neither, a list without an entry
    // passes as the first one.
    const bool lost = fs::exists(fs::symlink_status(store::damagedPathOf(acceptedRecord()), ec)) ||
                      fs::exists(fs::symlink_status(store::damagedPathOf(acceptedCopy()), ec));
    if (lost && highestId < appliedFloor)
        return refuse("its highest id " + std::to_string(highestId) + " is below " + std::to_string(appliedFloor) +
                      ", the highest this installation applied (its record of accepted lists was damaged)");
    return {};
}

// Call it only after the list's signature and ids have passed; it compares nothing itself, though
// raiseNumbers keeps a higher number already held.
void recordAcceptedList(const char* list, int64_t highestId) {
    // With its highest id, the list's signing verified before it (when the signature carried one).
    std::optional<std::pair<std::string, int64_t>> signing;
    {
        const Material material = std::string(list) == kUpdateList ? updateListMaterial() : listFixListMaterial();
        std::lock_guard lock(g_pendingMutex);
        const auto pending = g_pendingSequences.find(sequenceKey(material));
        if (pending != g_pendingSequences.end()) {
            // Copied before the erase, which invalidates the iterator; taking it out means a
            // signing is recorded with one acceptance only.
            signing = *pending;
            g_pendingSequences.erase(pending);
        }
    }
    std::vector<std::pair<std::string, int64_t>> numbers = {{list, highestId}};
    if (signing) numbers.push_back(*signing);
    // Id and signing number go into the record together, and the file work runs after the lock is
    // released.
    raiseNumbers(numbers);
}

// Lower case, because checkFileHash compares letter for letter; empty when the entry has no valid
// hash, which checkFileHash refuses.
std::string entryHash(const Json& entry) {
    if (!entry.is_object()) return {};
    const auto hash = entry.find("sha256");
    if (hash == entry.end() || !hash->is_string() || !signing::isSha256Hex(hash->get<std::string>())) return {};
    return asciiLower(hash->get<std::string>());
}

Status checkFileHash(const fs::path& file, const std::string& expected) {
    if (expected.empty()) return refuse("its entry in the signed list gives no SHA-256");
    try {
        if (signing::sha256FileHex(file) != expected)
            return refuse("its SHA-256 differs from its entry in the signed list");
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    return {};
}

std::string releaseComment(const std::string& version) { return std::string(kReleasePrefix) + version; }

std::string releaseVersion(const fs::path& release) {
    int err = 0;
    zip_t* za = platform::openZipArchive(release, ZIP_RDONLY, &err);
    if (!za) return {};
    int length = 0;
    const char* comment = zip_get_archive_comment(za, &length, ZIP_FL_ENC_RAW);
    // Copied with its length before zip_discard, because the comment's memory belongs to the
    // archive; discarding closes it without writing changes.
    std::string text = comment && length > 0 ? std::string(comment, static_cast<size_t>(length)) : std::string();
    zip_discard(za);
    if (!text.starts_with(kReleasePrefix)) return {};
    text = trimControl(text.substr(kReleasePrefix.size()));
    return versionNumbers(text) ? text : std::string();
}

bool isReleaseVersion(const std::string& text) { return versionNumbers(text).has_value(); }

bool isNewerVersion(const std::string& version, const std::string& than) {
    const auto a = versionNumbers(version), b = versionNumbers(than);
    return a && b && *a > *b;
}

Status checkRelease(const fs::path& release, const std::string& name, const std::optional<std::string>& signatureText,
                    const std::string& ownVersion) {
    // Comes first, so the archive is opened only once its signature holds. A sequenced signing is
    // therefore already recorded when the version is refused below.
    if (Status signature = checkFileSignature(releaseMaterial(name), release, signatureText); !signature)
        return signature;
    const std::string version = releaseVersion(release);
    if (version.empty()) return refuse("it carries no version");
    if (!isNewerVersion(version, ownVersion))
        return refuse("its version " + version + " is not newer than the running " + ownVersion);
    return {};
}

void logRefusal(const std::string& what, const std::string& why) { store::EventLog::note("Refused " + what, why); }

}  // namespace vorn::api::signed_material
