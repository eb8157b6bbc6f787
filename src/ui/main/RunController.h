#pragma once
// The main window's update runs: one at a time (also across the launcher's other work that holds
// the run slot), each a job on a worker whose reports and end come back to the UI thread. The
// window shows the reports and decides what the end means; it waits for a running job only when
// it goes.
#include <QObject>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "actions/RunCompletion.h"
#include "common/Job.h"
#include "store/Configuration.h"
#include "update/UpdateRun.h"

namespace vorn::ui {

class RunController : public QObject {
    Q_OBJECT
public:
    explicit RunController(QObject* parent) : QObject(parent) {}
    ~RunController() override;

    // Starts a run against `serverUrl` with the configuration as it is now; false (nothing
    // started) while a run is going. The manual check fetches the archive list first. After the
    // run the server's hash is asked for, unless the configuration turns it off.
    bool start(actions::RunKind kind, const std::string& serverUrl);
    bool isRunGoing() const { return m_going; }
    // The settings the last run started with.
    const store::Configuration& runConfiguration() const { return m_configuration; }
    // Asks a run going to stop and waits for its end.
    void stop();

signals:
    void report(const vorn::JobReport& report);
    // The run has ended: `lastHash` is what the server gave after it (none when not asked or not
    // given), `failure` what the run or the hash request raised.
    void finished(vorn::actions::RunKind kind, std::optional<std::string> lastHash, std::string hashError,
                  std::exception_ptr failure);

private:
    std::shared_ptr<Job> m_job;
    std::unique_ptr<update::UpdateRun::RunSlot> m_slot;  // held from the start to the completion
    store::Configuration m_configuration;
    bool m_going = false;
};

}  // namespace vorn::ui
