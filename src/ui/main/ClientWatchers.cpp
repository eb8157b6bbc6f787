#include "ui/main/ClientWatchers.h"

#include <chrono>

#include "game/GameClient.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "store/EncipheredFile.h"
#include "ui/platform/JobRunner.h"

namespace vorn::ui {

ClientWatchers::~ClientWatchers() {
    for (auto& watcher : m_watchers) watcher->cancel();
    for (auto& watcher : m_watchers) watcher->wait();
}

void ClientWatchers::launch(const std::string& program, const std::string& arguments, bool remembersLogin,
                            const std::string& login, const std::string& password) {
    // Watchers that ended are let go.
    std::erase_if(m_watchers, [](const std::shared_ptr<Job>& watcher) { return watcher->isFinished(); });
    m_watchers.push_back(startJob<bool>(
        this,
        [program, arguments, remembersLogin, login, password](const JobContext& job) {
            platform::ChildProcess process;
            uint32_t processId = 0;
            try {
                if (!game::startClient(program, arguments, platform::pathText(platform::programFolder()), process,
                                       processId))
                    return false;
                job.report({});
                if (remembersLogin)
                    store::writeConfigPairs({"user", login, "pass", password}, platform::dataFolder(), "start.json");
            } catch (const std::exception&) {
                // The client runs; only its record failed.
            }
            // The client's end, or the window's: whichever comes first.
            while (process.valid() && !job.stopRequested())
                if (process.waitFor(std::chrono::milliseconds(200))) return true;
            return false;
        },
        [this](Outcome<bool>& outcome) {
            if (outcome.value.value_or(false) && !outcome.cancelled) emit clientsChanged();
            emit watchEnded();
        },
        [this](const JobReport&) { emit clientsChanged(); }, Workers::LongWaits));
}

}  // namespace vorn::ui
