#include "update/UpdatePlan.h"

#include <set>

#include "api/SignedMaterial.h"
#include "net/HttpClient.h"
#include "platform/Paths.h"
#include "update/UpdateLedger.h"

namespace vorn::update {

bool EntryFields::knownEngine(MergeEngine& out) const {
    if (engine != static_cast<int>(MergeEngine::Library) && engine != static_cast<int>(MergeEngine::Program))
        return false;
    out = static_cast<MergeEngine>(engine);
    return true;
}

bool EntryFields::namesAreContained() const {
    const std::string name = fileNamePart(gfile);
    return platform::isContainedRelativePath(platform::fromBackslashName(gfile)) &&
           platform::isContainedRelativePath(platform::fromBackslashName(mainGrf)) && !name.empty() && name != "." &&
           name != "..";
}

std::string EntryFields::shownName() const { return fileNamePart(gfile); }

std::string fileNamePart(const std::string& path) {
    auto sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

EntryFields fieldsOf(const Json& entry, const std::string& defaultMainGrf) {
    auto text = [&](const char* name) {
        auto it = entry.find(name);
        return it == entry.end() ? std::string() : jsonValueText(*it);
    };
    EntryFields f{text("gfile"), text("atype"), text("mainGrf"), 0, api::signed_material::entryHash(entry)};
    int engine = 0;
    auto engineIt = entry.find("engine");
    f.engine = (engineIt != entry.end() && parseId(*engineIt, engine)) ? engine : 0;
    if (f.mainGrf.empty()) f.mainGrf = defaultMainGrf;
    return f;
}

int newestListedId(const Json& entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!it->is_object()) continue;
        auto id = it->find("id");
        int value = 0;
        if (id != it->end() && isUsableListId(*id, value)) return value;
    }
    return -1;
}

DownloadQueue::Job downloadJob(const std::string& serverUrl, int id, const std::string& gfile) {
    return {
        serverUrl + "/update/" + net::addressOfPath(gfile),
        platform::stagingFolder() / ("update-" + std::to_string(id) + platform::nameExtension(fileNamePart(gfile)))};
}

PassPlan planPass(const Json& list, const UpdateLedger& ledger, const std::string& serverUrl,
                  const std::string& defaultMainGrf) {
    PassPlan plan;
    std::set<int> planned;
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& entry = list[i];
        if (!entry.is_object()) break;
        int id = 0;
        auto idIt = entry.find("id");
        if (idIt == entry.end() || !isUsableListId(*idIt, id)) continue;
        if (ledger.contains(id) || !planned.insert(id).second) continue;
        const EntryFields f = fieldsOf(entry, defaultMainGrf);
        if (!f.namesAreContained()) break;
        plan.jobs.push_back(downloadJob(serverUrl, id, f.gfile));
        plan.entryOfJob.push_back(static_cast<int>(i));
        plan.jobNames.push_back(f.shownName());
    }
    return plan;
}

}  // namespace vorn::update
