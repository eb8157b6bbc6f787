/*
 * Downloads a package into the incoming folder, checks its signature when one is required, and
 * only then puts it in place: the files package by unpacking it, the data package by a rename
 * under the run lock. Each failing step returns its refusal at once, so the program folder is
 * touched only after the earlier steps have passed. Exceptions on the way become refusals too.
 */
#include "update/PackageInstall.h"

#include "api/SignedMaterial.h"
#include "net/Downloader.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Zip.h"
#include "store/EventLog.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "store/OwnFiles.h"
#include "update/UpdateRun.h"

namespace vorn::update {

namespace fs = std::filesystem;
namespace signed_material = api::signed_material;

namespace {

// The operand has to be 64 bits wide: 16 shifted by 30 is 17179869184, more than a 32-bit int
// holds.
constexpr uint64_t kFilesPackageBytes = 16ull << 30;

// With a detail, the event log gets a note and the player's text ends in ": " and the detail;
// without one, nothing is logged.
Refusal refused(const char* key, const std::string& why = {}) {
    if (!why.empty()) store::EventLog::note(store::playerText(key), why);
    return refuse(store::playerText(key) + (why.empty() ? std::string() : ": " + why));
}

}  // namespace

std::string packageFileName(Package package) { return package == Package::Data ? "data.grf" : "files.zip"; }

Result<PackageArrival> installPackage(Package package, const std::string& url, const JobContext& context) {
    if (url.empty()) return refuse(store::playerText(store::msg::kNoDownloadAddress));
    try {
        const fs::path incoming = platform::incomingFolder();
        std::error_code ec;
        fs::create_directories(incoming, ec);
        const fs::path file = incoming / packageFileName(package);
        // A failed or stopped transfer returns before the removal guard below exists, so the guard
        // never deletes a part that a later call could continue.
        const auto arrived = net::Downloader::downloadResumable(url, platform::pathText(file), context);
        if (!arrived) return refuse(arrived.reason());
        PackageArrival out;
        out.size = arrived.value().size;
        out.sizeAnnounced = arrived.value().contentLength > 0;
        // Whatever happens next, the whole file does not wait here for another try.
        struct RemoveFile {
            const fs::path& file;
            // Runs on every return and exception from here on. After the data package's rename the
            // path is gone and there is nothing to remove. The error_code overload keeps a failed
            // removal from throwing out of the destructor.
            ~RemoveFile() {
                std::error_code e;
                fs::remove(file, e);
            }
        } removeFile{file};
        if (signed_material::required()) {
            const auto material = package == Package::Data ? signed_material::dataPackageMaterial()
                                                           : signed_material::filesPackageMaterial();
            const Status signature = signed_material::checkFileSignature(
                material, file, signed_material::fetchSignature(url + ".sig", context));
            if (!signature) {
                // The detailed reason goes to the log only; the player gets the general text.
                signed_material::logRefusal("the package " + packageFileName(package), signature.reason());
                return refuse(store::playerText(store::msg::kPackageNotSigned));
            }
        }
        if (package == Package::Files) {
            platform::ZipRules rules;
            rules.staging = incoming / "files";
            rules.maxBytes = kFilesPackageBytes;
            rules.acceptName = store::refuseLauncherOwnPath;
            auto unpacked = platform::unpackZip(file, platform::programFolder(), rules);
            if (!unpacked) return refused(store::msg::kPackageNotUnpacked, unpacked.reason());
            out.installed = std::move(unpacked.value());
            return out;
        }
        // The main archive is what update runs merge into: it changes only while none goes.
        const auto lock = UpdateRun::tryHoldRunLock();
        if (!lock) return refuse(store::playerText(store::msg::kAnotherRunGoing));
        const fs::path target = platform::programFolder() / packageFileName(package);
        fs::rename(file, target, ec);
        if (ec) return refused(store::msg::kPackageNotUnpacked, platform::pathText(target) + ": " + ec.message());
        platform::flushFolder(platform::programFolder());
        out.installed.push_back(target);
        return out;
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}

}  // namespace vorn::update
