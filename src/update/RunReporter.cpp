/*
 * Turns what a run and its download workers tell it into job reports and sends them one at a time
 * under a single mutex. Status and error lines go out at once. Progress of a pass's downloads is
 * stored per job, and only the job being applied, the head job, reaches the status line, at a
 * limited pace. A pass therefore starts with beginPass, which sizes the per-job state, and each
 * update fetched ahead is bracketed by beginApplying and endApplying.
 */
#include "update/RunReporter.h"

#include <cstdint>

#include "store/Language.h"
#include "store/MessageKeys.h"

namespace vorn::update {

namespace {

JobReport reportOf(const std::string& text, std::optional<int> percent, bool error, RunReport event) {
    JobReport report;
    report.text = text;
    report.percent = percent;
    report.error = error;
    report.event = event;
    return report;
}

// The finished line stays in the report's text; key and suffix travel beside it so that the line
// can be built again in another language.
JobReport keyed(JobReport report, const char* key, const std::string& suffix) {
    report.textKey = key;
    report.textSuffix = suffix;
    return report;
}

// A negative percentage means unknown and becomes an empty optional, which is different from 0.
std::optional<int> shownPercent(int percent) { return percent >= 0 ? std::optional<int>(percent) : std::nullopt; }

// The progress picture follows a transfer's percentage; a transfer that waits leaves it where it is.
std::optional<int> shownPercent(const net::TransferProgress& progress) {
    return progress.waiting ? std::nullopt : shownPercent(progress.percent);
}

// "45 s", "2 min 5 s", "1 h 3 min".
std::string durationText(int seconds) {
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

}  // namespace

std::string RunReporter::text(const std::string& key) const { return store::textOf(key, m_languageTable); }

// The mutex is held while the context's report runs and is not recursive, so a receiver must not
// call back into this reporter on the same thread.
void RunReporter::send(const JobReport& report) { m_context.report(report); }

void RunReporter::status(const std::string& line, int percent) {
    std::lock_guard lock(m_mutex);
    send(reportOf(line, shownPercent(percent), false, {}));
}

void RunReporter::statusKey(const char* key, const std::string& suffix, int percent) {
    // The lookup can stay outside the lock because it reads only the language table's name, which
    // is not changed after construction.
    const std::string line = text(key) + suffix;
    std::lock_guard lock(m_mutex);
    send(keyed(reportOf(line, shownPercent(percent), false, {}), key, suffix));
}

void RunReporter::error(const std::string& line, int runCode) {
    std::lock_guard lock(m_mutex);
    send(reportOf(line, std::nullopt, true, RunReport{std::nullopt, runCode}));
}

void RunReporter::errorKey(const char* key, const std::string& suffix, int runCode) {
    const std::string line = text(key) + suffix;
    std::lock_guard lock(m_mutex);
    send(keyed(reportOf(line, std::nullopt, true, RunReport{std::nullopt, runCode}), key, suffix));
}

void RunReporter::listError(const std::string& line, long httpStatus) {
    std::lock_guard lock(m_mutex);
    // A list error fills the HTTP status and leaves the run code empty; the other error reports do
    // the reverse.
    send(reportOf(line, std::nullopt, true, RunReport{static_cast<int>(httpStatus), std::nullopt}));
}

void RunReporter::entry(int count, int index) {
    std::lock_guard lock(m_mutex);
    JobReport report;
    report.event = RunEntry{count, index};
    send(report);
}

// Reads the cached texts, so callers hold the mutex. Job counts from 0 and is shown from 1: job 1
// of 3 adds " (2 of 3)" when the table's word is "of".
std::string RunReporter::progressLine(const std::string& name, const net::TransferProgress& progress, size_t job,
                                      size_t jobs) const {
    using net::Downloader;
    // Which update of the pass, when the pass has more than one.
    const std::string which =
        jobs > 1 ? " (" + std::to_string(job + 1) + " " + m_ofText + " " + std::to_string(jobs) + ")" : std::string();
    if (progress.waiting) {
        std::string line = m_waitingText + " " + name + which;
        if (progress.retry > 0) line += " - " + m_tryingAgainText + " (" + std::to_string(progress.retry) + ")";
        return line;
    }
    std::string line = m_downloadingText + " " + name + which;
    if (progress.total <= 0) {
        // No length announced: what has arrived, no percentage.
        if (progress.received > 0) line += " - " + Downloader::formatFileSize(progress.received);
        return line;
    }
    // The percentage first: a narrow status line cuts the line's end, never what matters most.
    line += " " + std::to_string(progress.percent) + "% - ";
    // Once everything has arrived the line ends with the full size; pace and time left no longer
    // apply.
    if (progress.received >= progress.total) return line + progress.sizeText;
    line += Downloader::formatFileSize(progress.received) + " " + m_ofText + " " + progress.sizeText;
    if (progress.bytesPerSecond > 0) {
        line += " - " + Downloader::formatFileSize(progress.bytesPerSecond) + "/s";
        // A negative value means there is no estimate, and the line then ends with the pace.
        if (progress.secondsLeft >= 0) line += " - " + durationText(progress.secondsLeft) + " " + m_leftText;
    }
    return line;
}

void RunReporter::beginPass(std::vector<std::string> jobNames) {
    std::lock_guard lock(m_mutex);
    // Sized before the names are moved away. Both vectors get the same length, so one bounds check
    // on a job number covers both.
    m_lastProgress.assign(jobNames.size(), {});
    m_jobNames = std::move(jobNames);
    // SIZE_MAX matches no job, so progress is only stored until an update's turn comes.
    m_headJob = SIZE_MAX;
}

void RunReporter::downloadProgress(size_t job, const net::TransferProgress& progress) {
    std::lock_guard lock(m_mutex);
    if (job >= m_lastProgress.size()) return;
    // Only the latest progress is kept; its line is written when it is shown (progress comes
    // with every piece of the transfer, lines go out a few times a second).
    m_lastProgress[job] = progress;
    // The head job is tested first, so downloads still waiting their turn do not use up the pace
    // of the one on show.
    if (job == m_headJob && progressDue(progress))
        send(reportOf(progressLine(m_jobNames[job], progress, job, m_jobNames.size()), shownPercent(progress), false,
                      {}));
}

bool RunReporter::progressDue(const net::TransferProgress& progress) {
    // The end of a file and a change to or from waiting are passed as urgent. The waiting state is
    // remembered only for lines that go out, so a change is measured against what the player last
    // saw.
    if (!m_pace.due(progress.percent == 100 || progress.waiting != m_lastWasWaiting)) return false;
    m_lastWasWaiting = progress.waiting;
    return true;
}

void RunReporter::beginApplying(size_t job, bool fetchedAhead) {
    std::lock_guard lock(m_mutex);
    if (!fetchedAhead) return;
    m_headJob = job;
    // The entry is empty when the download has reported nothing yet. Otherwise its latest line is
    // shown without asking the pace, since no further progress may come for a file that has
    // already arrived.
    if (job < m_lastProgress.size() && m_lastProgress[job])
        send(reportOf(progressLine(m_jobNames[job], *m_lastProgress[job], job, m_jobNames.size()),
                      shownPercent(*m_lastProgress[job]), false, {}));
}

void RunReporter::endApplying() {
    std::lock_guard lock(m_mutex);
    m_headJob = SIZE_MAX;
}

void RunReporter::singleDownloadProgress(const std::string& name, const net::TransferProgress& progress) {
    std::lock_guard lock(m_mutex);
    // Job 0 of 1 leaves out the counter. The pace is shared with the downloads of the pass.
    if (progressDue(progress)) send(reportOf(progressLine(name, progress, 0, 1), shownPercent(progress), false, {}));
}

void RunReporter::readTexts() {
    // The texts are looked up once and kept, so writing a progress line needs no table lookup.
    auto downloading = text(store::msg::kDownloadingUpdate), waiting = text(store::msg::kWaitingForServer),
         of = text(store::msg::kUpdateOf), left = text(store::msg::kTimeLeft),
         tryingAgain = text(store::msg::kTryingAgain);
    std::lock_guard lock(m_mutex);
    m_downloadingText = std::move(downloading);
    m_waitingText = std::move(waiting);
    m_ofText = std::move(of);
    m_leftText = std::move(left);
    m_tryingAgainText = std::move(tryingAgain);
}

}  // namespace vorn::update
