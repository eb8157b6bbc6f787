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

JobReport keyed(JobReport report, const char* key, const std::string& suffix) {
    report.textKey = key;
    report.textSuffix = suffix;
    return report;
}

std::optional<int> shownPercent(int percent) { return percent >= 0 ? std::optional<int>(percent) : std::nullopt; }

}  // namespace

std::string RunReporter::text(const std::string& key) const { return store::textOf(key, m_languageTable); }

void RunReporter::send(const JobReport& report) { m_context.report(report); }

void RunReporter::status(const std::string& line, int percent) {
    std::lock_guard lock(m_mutex);
    send(reportOf(line, shownPercent(percent), false, {}));
}

void RunReporter::statusKey(const char* key, const std::string& suffix, int percent) {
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
    send(reportOf(line, std::nullopt, true, RunReport{static_cast<int>(httpStatus), std::nullopt}));
}

void RunReporter::entry(int count, int index) {
    std::lock_guard lock(m_mutex);
    JobReport report;
    report.event = RunEntry{count, index};
    send(report);
}

std::string RunReporter::progressLine(const std::string& name, const net::TransferProgress& progress) const {
    return m_downloadingText + " " + name + " - " + progress.sizeText + " (" + std::to_string(progress.percent) + "%)";
}

void RunReporter::beginPass(std::vector<std::string> jobNames) {
    const std::string downloading = text(store::msg::kDownloadingUpdate);
    std::lock_guard lock(m_mutex);
    m_downloadingText = downloading;
    m_lastProgress.assign(jobNames.size(), {});
    m_jobNames = std::move(jobNames);
    m_headJob = SIZE_MAX;
}

void RunReporter::downloadProgress(size_t job, const net::TransferProgress& progress) {
    std::lock_guard lock(m_mutex);
    if (job >= m_lastProgress.size()) return;
    m_lastProgress[job] = {progressLine(m_jobNames[job], progress), progress.percent};
    if (job == m_headJob) send(reportOf(m_lastProgress[job].first, shownPercent(progress.percent), false, {}));
}

void RunReporter::beginApplying(size_t job, bool fetchedAhead) {
    std::lock_guard lock(m_mutex);
    if (!fetchedAhead) return;
    m_headJob = job;
    if (job < m_lastProgress.size() && !m_lastProgress[job].first.empty())
        send(reportOf(m_lastProgress[job].first, shownPercent(m_lastProgress[job].second), false, {}));
}

void RunReporter::endApplying() {
    std::lock_guard lock(m_mutex);
    m_headJob = SIZE_MAX;
}

void RunReporter::singleDownloadProgress(const std::string& name, const net::TransferProgress& progress) {
    std::lock_guard lock(m_mutex);
    send(reportOf(progressLine(name, progress), shownPercent(progress.percent), false, {}));
}

}  // namespace vorn::update
