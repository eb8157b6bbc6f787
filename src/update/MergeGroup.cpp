/*
 * Keeps the archive name, the member list and the byte total in step: the first member added names
 * the archive, and clearing resets all three so the next group may pick another.
 */
#include "update/MergeGroup.h"

namespace vorn::update {

bool MergeGroup::accepts(const std::string& archive) const { return m_members.empty() || archive == m_archive; }

// Later members' archive names are not compared here, so accepts() has to be asked first.
void MergeGroup::add(const std::string& archive, Member member) {
    if (m_members.empty()) m_archive = archive;
    m_bytes += member.bytes;
    m_members.push_back(std::move(member));
}

std::vector<std::filesystem::path> MergeGroup::stagedFiles() const {
    std::vector<std::filesystem::path> files;
    files.reserve(m_members.size());
    for (const auto& m : m_members) files.push_back(m.staged);
    return files;
}

std::string MergeGroup::shownNames() const {
    if (m_members.empty()) return {};
    if (m_members.size() == 1) return m_members.front().gfile;
    // Members a, b and c give "a - c (3)".
    return m_members.front().gfile + " - " + m_members.back().gfile + " (" + std::to_string(m_members.size()) + ")";
}

void MergeGroup::clear() {
    m_members.clear();
    m_bytes = 0;
    m_archive.clear();
}

}  // namespace vorn::update
