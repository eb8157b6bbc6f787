#include "ui/main/RunController.h"

#include "api/PatchServerApi.h"
#include "store/Language.h"
#include "ui/platform/JobRunner.h"

namespace vorn::ui {

RunController::~RunController() { stop(); }

bool RunController::start(actions::RunKind kind, const std::string& serverUrl) {
    if (m_going) return false;
    auto slot = update::UpdateRun::tryAcquireRunSlot();
    if (!slot) return false;
    if (m_job) m_job->wait();  // the last run's job, already at its end

    m_configuration = store::Configuration::read();
    auto run = std::make_shared<update::UpdateRun>(
        update::UpdateRun::Settings{serverUrl, m_configuration.mainArchive, store::currentLanguageTable()});
    m_going = true;
    m_slot = std::move(slot);

    // What the worker hands back besides the run's reports: the hash the server gave after it.
    struct Ending {
        std::optional<std::string> lastHash;  // none when it was not asked for or not given
        std::string hashError;                // the request failed
    };
    const bool askHash = !m_configuration.securityHashOff;
    m_job = startJob<Ending>(
        this,
        [run, kind, askHash, token = m_configuration.token, serverUrl](const JobContext& job) {
            // The manual check asks for the archive list first.
            if (kind == actions::RunKind::Manual) api::PatchServerApi::fetchArchives(serverUrl, job);
            // Which entry the run has reached is nothing the window shows: those reports (one per
            // list entry, applied ones too) never cross to the UI thread.
            run->start(job.withSink([job](const JobReport& r) {
                if (!r.eventAs<update::RunEntry>()) job.report(r);
            }));
            Ending ending;
            if (askHash) {
                try {
                    ending.lastHash = api::PatchServerApi::tryFetchLastHash(serverUrl, token, job);
                } catch (const std::exception& e) {
                    ending.hashError = e.what();
                }
            }
            return ending;
        },
        // The completion runs on the UI thread; the run counts as going until it has.
        [this, kind](Outcome<Ending>& outcome) {
            m_slot.reset();
            m_going = false;
            if (outcome.error) {
                emit finished(kind, std::nullopt, {}, outcome.error);
                return;
            }
            emit finished(kind, outcome.value->lastHash, outcome.value->hashError, nullptr);
        },
        [this](const JobReport& r) { emit report(r); });
    return true;
}

void RunController::stop() {
    if (!m_job) return;
    m_job->cancel();
    m_job->wait();
}

}  // namespace vorn::ui
