#pragma once
// The GRF updates of a run that have arrived and passed their checks but are not merged yet.
// Consecutive updates that the GRF tool library merges into the same archive wait here and are
// merged together, in list order, in one pass when the group closes: one table and one header
// switch for all of them, however many there are. A group closes before an update that cannot
// join it, when it is full, and whenever the run records what it applied.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::update {

class MergeGroup {
public:
    // The ledger's groups are no larger: a merge group is recorded as (part of) one.
    static constexpr size_t kEntries = 256;
    static constexpr uint64_t kBytes = 32 * 1024 * 1024;

    struct Member {
        int id = 0;
        std::string gfile;
        std::filesystem::path staged;  // the arrived file, removed once the group is settled
        uint64_t bytes = 0;
    };

    bool empty() const { return m_members.empty(); }
    size_t size() const { return m_members.size(); }
    bool isFull() const { return m_members.size() >= kEntries || m_bytes >= kBytes; }
    // The archive the group merges into (relative to the program folder).
    const std::string& archive() const { return m_archive; }
    // An update into `archive` may join: the group is empty or merges into the archive of that
    // very name (two spellings may be two files).
    bool accepts(const std::string& archive) const;
    void add(const std::string& archive, Member member);
    const std::vector<Member>& members() const { return m_members; }
    std::vector<std::filesystem::path> stagedFiles() const;
    // What the status line calls the group: its update's name, or its first and last names and
    // how many.
    std::string shownNames() const;
    void clear();

private:
    std::string m_archive;
    std::vector<Member> m_members;
    uint64_t m_bytes = 0;
};

}  // namespace vorn::update
