#pragma once
// Shared pieces of the fuzz harnesses: a scratch program folder per process and the checks
// every harness makes besides not crashing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vorn::fuzz {

namespace fs = std::filesystem;

// The scratch area: root()/program is the program folder (set as the process's program folder),
// everything else below root() must stay as the harness left it.
class Scratch {
public:
    static Scratch& get();
    const fs::path& root() const { return m_root; }
    fs::path program() const { return m_root / "program"; }
    // A file below root() (outside the program folder) holding `bytes`.
    fs::path input(const std::string& name, const std::string& bytes) const;
    // Aborts when anything below root() lies outside the program folder other than the inputs,
    // or when a symbolic link was created anywhere; then empties the program folder.
    void checkAndReset() const;

private:
    Scratch();
    fs::path m_root;
};

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

inline void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

}  // namespace vorn::fuzz
