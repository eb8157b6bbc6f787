#include "startup/LauncherInstall.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "platform/Zip.h"
#include "platform/ZipArchive.h"
#include "store/EventLog.h"
#include "store/OwnFiles.h"

namespace vorn::startup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStaging = "vorn/autoupdate-staging";
constexpr const char* kJournal = "vorn/autoupdate.journal";
constexpr const char* kInstallLock = "vorn/autoupdate.lock";
constexpr const char* kOldSuffix = ".autoupdate-old";

struct Entry {
    zip_uint64_t index = 0;
    std::string name;  // relative to the program folder, "/" separators
    bool executable = false;
};

fs::path oldCopy(const fs::path& target) {
    fs::path copy = target;
    return copy += kOldSuffix;
}

fs::path below(const fs::path& folder, const std::string& name) { return folder / platform::pathFromText(name); }

fs::path signatureOf(const fs::path& release) {
    fs::path signature = release;
    return signature += ".sig";
}

// A release that waited in the data folder goes with its signature.
void removeWaitingRelease(const fs::path& release) {
    std::error_code ec;
    fs::remove(release, ec);
    fs::remove(signatureOf(release), ec);
}

// With a signing key: why the release may not be installed; empty when it may (or no key is set).
Status checkRelease(const fs::path& release) {
    if (!api::signed_material::required()) return {};
    std::optional<std::string> signature;
    try {
        if (platform::fileExists(signatureOf(release))) signature = platform::readFileBytes(signatureOf(release));
    } catch (const std::exception&) {
    }
    return api::signed_material::checkRelease(release, platform::pathText(release.filename()), signature,
                                              platform::programVersion());
}

// A release or journal name in its normal form ("./a//b" is "a/b"); false when it is empty,
// absolute or climbs out of the program folder.
bool normalEntryName(const std::string& name, std::string& normal) {
    const fs::path given = platform::pathFromText(name);
    const fs::path rel = given.lexically_normal();
    if (!platform::isContainedRelativePath(given) || rel.empty() || *rel.begin() == ".." || !rel.has_filename())
        return false;
    normal = platform::genericPathText(rel);
    return true;
}

// True for the updater's own files: its staging folder, its journal (and the journal's
// temporary files), and the old copies it keeps while files move.
bool namesUpdaterFile(const std::string& normal) {
    const std::string lower = asciiLower(normal);
    const std::string staging = asciiLower(kStaging), journal = asciiLower(kJournal);
    return lower == staging || lower.rfind(staging + "/", 0) == 0 || lower == journal ||
           endsWith(lower, asciiLower(kOldSuffix)) ||
           (lower.rfind("vorn/.", 0) == 0 && lower.find('/', 5) == std::string::npos &&
            lower.find("autoupdate.journal") != std::string::npos);
}

// The file entries of the release, or an error naming the first entry that is refused.
std::vector<Entry> readEntries(zip_t* za, std::string& error) {
    std::vector<Entry> out;
    std::set<std::string> seen;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw) {
            error = "an entry without a name";
            return {};
        }
        std::string name = raw;
        if (!name.empty() && name.back() == '/') continue;  // a folder
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        bool executable = false;
        if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            const uint32_t unixMode = (attributes >> 16) & 0177777;
            if ((unixMode & 0170000) == 0120000) {
                error = "the entry \"" + name + "\" is a symbolic link";
                return {};
            }
            executable = (unixMode & 0111) != 0;
        }
        std::string normal;
        if (!normalEntryName(name, normal)) {
            error = "the entry \"" + name + "\" leaves the program folder";
            return {};
        }
        if (namesUpdaterFile(normal)) {
            error = "the entry \"" + name + "\" names the updater's own files";
            return {};
        }
        if (store::isInstallationRecordPath(platform::pathFromText(normal))) {
            error = "the entry \"" + name + "\" names a record of the installation, which no release replaces";
            return {};
        }
        // Two entries for one file (after normalising, letter case ignored as on Windows) would
        // leave it to chance which one is installed, and break the roll-back.
        if (!seen.insert(asciiLower(normal)).second) {
            error = "the entry \"" + name + "\" names a file that another entry names too";
            return {};
        }
        out.push_back({static_cast<zip_uint64_t>(i), normal, executable});
    }
    if (out.empty()) error = "the release holds no files";
    return out;
}

void unpackEntry(zip_t* za, const Entry& e, const fs::path& target) {
    fs::create_directories(target.parent_path());
    zip_file_t* zf = zip_fopen_index(za, e.index, 0);
    if (!zf) throw IoError("Cannot read the entry " + e.name);
    std::FILE* out = platform::openStdioFile(target, "wb");
    if (!out) {
        zip_fclose(zf);
        throw IoError("Cannot create " + platform::pathText(target));
    }
    std::array<char, 65536> buf;
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
    }
    ok = std::fclose(out) == 0 && ok;
    zip_fclose(zf);
    if (!ok) throw IoError("Cannot unpack the entry " + e.name);
    platform::setExecutable(target, e.executable);
}

void writeJournal(const fs::path& program, const std::string& state, const Json& files, const std::string& release) {
    Json journal = {{"state", state}, {"files", files}, {"release", release}};
    platform::writeFileAtomic(program / kJournal, jsonCompact(journal));
}

// Puts every old file of the journal's list back; files that were new go.
void rollBack(const fs::path& program, const Json& files) {
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (!it->is_object() || !it->contains("path")) continue;
        const fs::path target = below(program, (*it)["path"].get<std::string>());
        std::error_code ec;
        if (fs::exists(fs::symlink_status(oldCopy(target), ec)))
            fs::rename(oldCopy(target), target, ec);
        else if (!it->value("existed", true))
            fs::remove(target, ec);
    }
}

// Removes the old copies, the staging folder and the release. An old copy that cannot go yet (on
// Windows the running updater's own old image cannot be deleted until it exits) keeps the
// complete journal, so the next start finishes the removal.
void finish(const fs::path& program, const Json& files, const std::string& release) {
    std::error_code ec;
    bool leftOver = false;
    for (const auto& f : files) {
        if (!f.is_object() || !f.contains("path")) continue;
        const fs::path old = oldCopy(below(program, f["path"].get<std::string>()));
        if (!fs::remove(old, ec) && ec) leftOver = fs::exists(fs::symlink_status(old, ec)) || leftOver;
    }
    fs::remove_all(program / kStaging, ec);
    if (!release.empty()) removeWaitingRelease(below(program / "vorn", release));
    if (!leftOver) fs::remove(program / kJournal, ec);
}

// Removes the temporary files a journal write killed before its rename leaves beside it.
void removeJournalDebris(const fs::path& program) {
    std::error_code ec;
    const std::string prefix = ".autoupdate.journal.";
    for (const auto& e : fs::directory_iterator(program / "vorn", ec)) {
        const std::string name = platform::pathText(e.path().filename());
        if (name.rfind(prefix, 0) == 0 && platform::isTemporaryFileName(name)) {
            std::error_code e2;
            fs::remove(e.path(), e2);
        }
    }
}

// True when every name the journal gives is one the updater could have written: contained,
// normal, not one of its own files, each once; and a release name that is a plain ".zip" name of
// the data folder that is not one of the launcher's own files.
bool isTrustworthyJournal(const Json& journal) {
    if (!journal.is_object()) return false;
    const auto files = journal.find("files");
    if (files == journal.end() || !files->is_array()) return false;
    std::set<std::string> seen;
    for (const auto& f : *files) {
        if (!f.is_object()) return false;
        const auto path = f.find("path");
        if (path == f.end() || !path->is_string()) return false;
        std::string normal;
        if (!normalEntryName(path->get<std::string>(), normal) || normal != path->get<std::string>() ||
            namesUpdaterFile(normal) || !seen.insert(asciiLower(normal)).second)
            return false;
    }
    const auto release = journal.find("release");
    if (release == journal.end()) return true;
    if (!release->is_string()) return false;
    const std::string name = release->get<std::string>();
    return name.empty() ||
           (name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
            name != ".." && platform::nameExtension(name) == ".zip" && !store::isLauncherOwnFileName(name));
}

}  // namespace

bool recoverLauncherInstall(const fs::path& program) {
    std::error_code ec;
    removeJournalDebris(program);
    const fs::path journalFile = program / kJournal;
    if (!fs::exists(journalFile, ec)) {
        fs::remove_all(program / kStaging, ec);  // an install that stopped before its journal
        return false;
    }
    try {
        const Json journal = tryParseJson(platform::readFileBytes(journalFile)).value_or(Json());
        if (!isTrustworthyJournal(journal)) {
            // Not one the updater wrote (a file planted under its name): nothing it names is
            // touched.
            fs::remove(journalFile, ec);
            fs::remove_all(program / kStaging, ec);
            return true;
        }
        const Json files = journal["files"];
        if (journal.value("state", "") == "complete") {
            finish(program, files, journal.value("release", ""));
        } else {
            rollBack(program, files);
            fs::remove_all(program / kStaging, ec);
            fs::remove(journalFile, ec);
        }
    } catch (const std::exception&) {
        fs::remove(journalFile, ec);
    }
    return true;
}

std::unique_ptr<platform::FileLock> holdInstallLock(const fs::path& program, std::chrono::milliseconds wait) {
    std::error_code ec;
    fs::create_directories(program / "vorn", ec);
    return platform::FileLock::acquire(program / kInstallLock, wait);
}

LauncherStart settleLauncherInstall(const fs::path& program, std::chrono::milliseconds wait,
                                    const std::function<void()>& onWaiting) {
    if (const auto lock = holdInstallLock(program, std::chrono::milliseconds(0))) {
        recoverLauncherInstall(program);
        return LauncherStart::Go;
    }
    if (onWaiting) onWaiting();
    const auto lock = holdInstallLock(program, wait);
    if (!lock) {
        store::EventLog::note("An install of the launcher did not end in time", "the launcher starts without it");
        return LauncherStart::Go;
    }
    recoverLauncherInstall(program);
    return LauncherStart::StartInstalled;
}

Status checkReleaseEntries(const fs::path& release) {
    int err = 0;
    zip_t* za = platform::openZipArchive(release, ZIP_RDONLY, &err);
    if (!za) return refuse("it is not a zip archive that can be read");
    std::string error;
    const std::vector<Entry> entries = readEntries(za, error);
    zip_discard(za);
    if (entries.empty()) return refuse(error);
    return {};
}

LauncherInstallResult installLauncherRelease(const fs::path& release, const fs::path& program) {
    LauncherInstallResult result;
    recoverLauncherInstall(program);
    if (const Status accepted = checkRelease(release); !accepted) {
        const std::string& why = accepted.reason();
        api::signed_material::logRefusal("the launcher release " + platform::pathText(release.filename()), why);
        if (release.parent_path() == program / "vorn") removeWaitingRelease(release);
        result.error = "Refused the release: " + why;
        return result;
    }
    int err = 0;
    zip_t* za = platform::openZipArchive(release, ZIP_RDONLY, &err);
    if (!za) {
        result.error = "Cannot open the release " + platform::pathText(release);
        return result;
    }
    const std::vector<Entry> entries = readEntries(za, result.error);
    if (entries.empty()) {
        zip_close(za);
        result.error = "Refused the release: " + result.error;
        return result;
    }
    const fs::path staging = program / kStaging;
    std::error_code ec;
    // 1. Everything unpacked beside the installation first.
    try {
        fs::remove_all(staging, ec);
        std::vector<fs::path> unpacked;
        for (const auto& e : entries) {
            unpackEntry(za, e, below(staging, e.name));
            unpacked.push_back(below(staging, e.name));
        }
        platform::flushToDisk(unpacked);
    } catch (const std::exception& e) {
        zip_close(za);
        fs::remove_all(staging, ec);
        result.error = e.what();
        return result;
    }
    zip_close(za);
    // 2. The journal names every file about to change.
    Json files = Json::array();
    for (const auto& e : entries)
        files.push_back({{"path", e.name}, {"existed", fs::exists(fs::symlink_status(below(program, e.name), ec))}});
    const std::string releaseName =
        release.parent_path() == program / "vorn" ? platform::pathText(release.filename()) : std::string();
    try {
        writeJournal(program, "swapping", files, releaseName);
        // 3. Each file into place, the old one kept until all are.
        std::vector<fs::path> targets;
        for (const auto& e : entries) {
            const fs::path target = below(program, e.name);
            fs::create_directories(target.parent_path());
            const fs::file_status status = fs::symlink_status(target, ec);
            if (fs::is_directory(status)) throw IoError("A folder stands where " + e.name + " goes");
            if (fs::exists(status)) fs::rename(target, oldCopy(target));
            fs::rename(below(staging, e.name), target);
            result.installed.push_back(e.name);
            targets.push_back(target);
        }
        // Every folder a file was renamed into, and the parent of every folder made for one, is
        // durable before the journal says the install is complete: a power cut after it never
        // finds the journal complete and a file's new name lost.
        platform::flushFoldersUpTo(targets, program);
        // 4. Complete: the old files may go.
        writeJournal(program, "complete", files, releaseName);
    } catch (const std::exception& e) {
        rollBack(program, files);
        fs::remove_all(staging, ec);
        fs::remove(program / kJournal, ec);
        result.installed.clear();
        result.error = std::string("Rolled back: ") + e.what();
        return result;
    }
    finish(program, files, releaseName);
    result.ok = true;
    return result;
}

std::vector<fs::path> waitingLauncherReleases(const fs::path& dataFolder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataFolder, ec)) {
        if (!e.is_regular_file(ec) || platform::nameExtension(platform::pathText(e.path().filename())) != ".zip")
            continue;
        int err = 0;
        zip_t* za = platform::openZipArchive(e.path(), ZIP_RDONLY, &err);
        if (!za) continue;
        const bool launcher = zip_name_locate(za, platform::companionProgramName("vornpatcher").c_str(), 0) >= 0;
        zip_close(za);
        if (launcher) found.push_back(e.path());
    }
    return found;
}

fs::path findLauncherRelease(const fs::path& dataFolder) {
    fs::path best;
    fs::file_time_type bestTime{};
    std::error_code ec;
    for (const fs::path& release : waitingLauncherReleases(dataFolder)) {
        const auto time = fs::last_write_time(release, ec);
        if (best.empty() || time > bestTime) {
            best = release;
            bestTime = time;
        }
    }
    return best;
}

void removeWaitingReleases(const fs::path& dataFolder, const fs::path& keep) {
    for (const fs::path& release : waitingLauncherReleases(dataFolder))
        if (keep.empty() || release.filename() != keep.filename()) removeWaitingRelease(release);
}

namespace {

// True when `file` of the new release is the same as its copy below `previous`.
bool unchangedSince(const fs::path& file, const fs::path& relative, const fs::path& previous) {
    const fs::path old = previous / relative;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(old, ec)) || fs::file_size(old, ec) != fs::file_size(file, ec))
        return false;
    return platform::isExecutable(old) == platform::isExecutable(file) &&
           platform::readFileBytes(old) == platform::readFileBytes(file);
}

// The launcher's program at the top of a release (either system's name): the updater finds a
// release by it.
bool isLauncherProgram(const fs::path& relative) {
    const std::string name = platform::genericPathText(relative);
    return name == "vornpatcher" || name == "vornpatcher.exe";
}

}  // namespace

std::string packLauncherRelease(const fs::path& folder, const fs::path& release, const std::string& version,
                                const fs::path& previous) {
    if (!version.empty() && !api::signed_material::isReleaseVersion(version))
        throw ConvertError("A release version is four whole numbers joined by dots, such as 1.2.0.0");
    if (!previous.empty() && !fs::is_directory(previous))
        throw IoError("The earlier release's folder \"" + platform::pathText(previous) + "\" does not exist");
    // The release carries the version of the launcher it holds, never another: a release labelled
    // newer than its launcher would be installed again at every start.
    fs::path program;
    for (const char* name : {"vornpatcher", "vornpatcher.exe"})
        if (platform::fileExists(folder / name)) program = folder / name;
    if (program.empty())
        throw IoError("\"" + platform::pathText(folder) +
                      "\" holds no launcher program (vornpatcher or vornpatcher.exe) at its top: the updater finds a "
                      "release by it");
    const std::string carried = platform::programFileVersion(program);
    if (carried.empty())
        throw IoError(platform::pathText(program.filename()) +
                      " carries no version this tool can read: pack a launcher of this project's build");
    if (!version.empty() && version != carried)
        throw ConvertError("The launcher in \"" + platform::pathText(folder) + "\" is version " + carried + ", not " +
                           version + ": a release carries its launcher's version (build it with VORN_RELEASE_VERSION=" +
                           version + ", or leave --version out)");
    // What the updater would refuse is refused here.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path relative = it->path().lexically_relative(folder);
        const std::string normal = platform::genericPathText(relative);
        if (namesUpdaterFile(normal))
            throw IoError("\"" + normal +
                          "\" is one of the updater's own files, which the updater refuses in a release");
        if (store::isInstallationRecordPath(relative))
            throw IoError("\"" + normal +
                          "\" is a record of an installation (the operator's configuration, a ledger, a setting): the "
                          "updater refuses a release that carries one");
    }
    platform::packZip(folder, release, api::signed_material::releaseComment(carried), [&](const fs::path& relative) {
        return previous.empty() || isLauncherProgram(relative) ||
               !unchangedSince(folder / relative, relative, previous);
    });
    return carried;
}

}  // namespace vorn::startup
