#include "startup/ReleaseOffer.h"

#include "api/SignedMaterial.h"
#include "common/Json.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EventLog.h"

namespace vorn::startup {

namespace {

namespace fs = std::filesystem;

fs::path recordPath() { return platform::dataFolder() / "vorn.releaseAttempt"; }

struct Attempt {
    std::string version, from;
    bool told = false;
};

std::optional<Attempt> readAttempt() {
    try {
        if (!platform::fileExists(recordPath())) return std::nullopt;
        const auto record = tryParseJson(platform::readFileBytes(recordPath()));
        if (!record || !record->is_object()) return std::nullopt;
        Attempt attempt{jsonMemberText(*record, "version"), jsonMemberText(*record, "from"),
                        record->value("told", false)};
        return attempt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void writeAttempt(const Attempt& attempt) {
    const Json record = {{"version", attempt.version}, {"from", attempt.from}, {"told", attempt.told}};
    platform::writeFileAtomic(recordPath(), jsonCompact(record));
}

void forgetAttempt() {
    std::error_code ec;
    fs::remove(recordPath(), ec);
}

}  // namespace

ReleaseState reviewOfferedRelease(const std::string& offered, const std::string& own) {
    namespace sm = api::signed_material;
    const auto attempt = readAttempt();
    // The launcher reached the version it tried to install (or went beyond it): the record is done.
    if (attempt && !sm::isNewerVersion(attempt->version, own)) forgetAttempt();
    if (offered == own) return ReleaseState::Current;
    if (!sm::isNewerVersion(offered, own)) return ReleaseState::NotNewer;
    if (attempt && attempt->version == offered && attempt->from == own) return ReleaseState::DidNotInstall;
    return ReleaseState::Newer;
}

void recordReleaseAttempt(const std::string& version, const std::string& own) {
    try {
        writeAttempt({version, own, false});
    } catch (const std::exception& e) {
        store::EventLog::note("The launcher's install could not be recorded", e.what());
    }
}

bool takeReleaseMistakeNotice() {
    auto attempt = readAttempt();
    if (!attempt || attempt->told) return false;
    attempt->told = true;
    try {
        writeAttempt(*attempt);
    } catch (const std::exception&) {
    }
    return true;
}

}  // namespace vorn::startup
