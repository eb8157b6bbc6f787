#include "platform/StagedSwap.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace vorn::platform {

namespace fs = std::filesystem;

namespace {

// True when `target` can take a file: it is not a folder, and no folder on its way below `root`
// is a file.
bool canTakeFile(const fs::path& root, const fs::path& relative) {
    std::error_code ec;
    fs::path at = root;
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        at /= *it;
        const auto status = fs::symlink_status(at, ec);
        if (ec || !fs::exists(status)) return true;  // the rest is created
        const bool last = std::next(it) == relative.end();
        if (last) return !fs::is_directory(status);
        if (!fs::is_directory(fs::status(at, ec))) return false;
    }
    return true;
}

bool below(const fs::path& folderPath, const fs::path& target) {
    return std::mismatch(folderPath.begin(), folderPath.end(), target.begin(), target.end()).first == folderPath.end();
}

}  // namespace

Status checkStagedTargets(const StagedSwap& swap, const std::vector<fs::path>& relative) {
    const fs::path inside = fs::absolute(swap.unpacked).lexically_normal();
    const fs::path insideAside = fs::absolute(swap.aside).lexically_normal();
    for (const auto& rel : relative) {
        if (!canTakeFile(swap.root, rel)) return refuse("\"" + pathText(swap.root / rel) + "\" cannot take a file");
        const fs::path target = fs::absolute(swap.root / rel).lexically_normal();
        if (below(inside, target) || below(insideAside, target)) return refuse("an entry names the unpacking folder");
    }
    return {};
}

Status moveStagedIntoPlace(const StagedSwap& swap, const std::vector<fs::path>& relative,
                           std::vector<fs::path>& installed) {
    // The new files' bytes are on the disk before their names take the old files' place: a power
    // cut then leaves the old file or the whole new one, never an empty one.
    std::vector<fs::path> staged;
    std::error_code ec;
    for (const auto& rel : relative)
        if (swap.flushNewFiles || fs::exists(fs::symlink_status(swap.root / rel, ec)))
            staged.push_back(swap.unpacked / rel);
    if (!staged.empty()) flushToDisk(staged);

    struct Moved {
        fs::path target;
        bool hadOld;
    };
    std::vector<Moved> moved;
    auto undo = [&](std::string why) {
        std::error_code e;
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            fs::remove(it->target, e);
            if (it->hadOld) fs::rename(swap.aside / it->target.lexically_relative(swap.root), it->target, e);
        }
        return refuse(std::move(why));
    };
    for (const auto& rel : relative) {
        const fs::path target = swap.root / rel;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return undo("Cannot create folder \"" + pathText(target.parent_path()) + "\": " + ec.message());
        const bool hadOld = fs::exists(fs::symlink_status(target, ec));
        if (hadOld) {
            fs::create_directories((swap.aside / rel).parent_path(), ec);
            if (!ec) fs::rename(target, swap.aside / rel, ec);
            if (ec) return undo("Cannot replace file \"" + pathText(target) + "\": " + ec.message());
        }
        moved.push_back({target, hadOld});
        fs::rename(swap.unpacked / rel, target, ec);
        if (ec) return undo("Cannot write file \"" + pathText(target) + "\": " + ec.message());
    }
    for (const auto& m : moved) installed.push_back(m.target);
    return {};
}

void putBackSetAside(const StagedSwap& swap) {
    try {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(swap.aside, ec))) return;
        for (auto it = fs::recursive_directory_iterator(swap.aside, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code e;
            if (!fs::is_regular_file(it->symlink_status(e))) continue;
            const fs::path target = swap.root / it->path().lexically_relative(swap.aside);
            if (fs::exists(fs::symlink_status(target, e))) continue;
            fs::create_directories(target.parent_path(), e);
            fs::rename(it->path(), target, e);
        }
        fs::remove_all(swap.aside, ec);
    } catch (...) {
    }
}

}  // namespace vorn::platform
