#include "actions/RunCompletion.h"

#include "platform/Files.h"
#include "platform/Paths.h"

namespace vorn::actions {

RunCompletion completeRun(RunKind kind, const store::Configuration& configuration, bool dataArchivePresent) {
    RunCompletion done;
    if (kind != RunKind::Show) return done;
    done.enableButtons = true;
    if (!dataArchivePresent && !configuration.dataPackageUrl.empty())
        done.offer = RunCompletion::Offer::DataPackage;
    else if (!configuration.advertisement.empty())
        done.offer = RunCompletion::Offer::Advertisement;
    return done;
}

void recordLastHash(const std::string& hash) { platform::writeFileAtomic(platform::dataFolder() / "vorn.os", hash); }

}  // namespace vorn::actions
