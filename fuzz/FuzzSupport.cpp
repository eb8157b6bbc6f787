/*
 * Keeps one scratch folder per process and polices it between fuzz inputs. The first call of
 * Scratch::get() creates the folder and registers its "program" subfolder with the platform code,
 * so harnesses fetch the scratch before they use program paths. They place inputs beside that
 * subfolder, run the code under test, then call checkAndReset, which aborts on stray files and
 * clears the program folder for the next input.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <fstream>

#include "platform/Paths.h"

namespace vorn::fuzz {

Scratch& Scratch::get() {
    static Scratch scratch;
    return scratch;
}

Scratch::Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) fail("cannot create the scratch folder");
    // mkdtemp replaces the X's inside tmpl itself, so the name is final only after the call.
    m_root = tmpl;
    fs::create_directories(program() / "vorn");
    platform::setProgramFolder(program());
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(Scratch::get().root(), ec);
    });
}

fs::path Scratch::input(const std::string& name, const std::string& bytes) const {
    const fs::path path = m_root / ("input-" + name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void Scratch::checkAndReset() const {
    for (auto it = fs::recursive_directory_iterator(m_root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        // Tested before the program folder is skipped, so links inside it abort too.
        if (it->is_symlink()) fail("a symbolic link was created: " + p.string());
        const std::string rel = fs::relative(p, m_root).generic_string();
        // The slash matters: a sibling such as "program2" must not pass as the program folder.
        if (rel == "program" || rel.rfind("program/", 0) == 0) continue;
        if (rel.rfind("input-", 0) == 0) continue;  // the harness's own inputs and fixtures
        fail("written outside the program folder: " + p.string());
    }
    for (const auto& e : fs::directory_iterator(program())) {
        if (e.path().filename() != "vorn") fs::remove_all(e.path());
    }
    for (const auto& e : fs::directory_iterator(program() / "vorn")) fs::remove_all(e.path());
}

}  // namespace vorn::fuzz
