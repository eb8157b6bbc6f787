#pragma once
// A shared library loaded for as long as the object lives.
#include <filesystem>
#include <string>

namespace vorn::platform {

class DynamicLibrary {
public:
    // Loads the library; loaded() tells whether it worked.
    explicit DynamicLibrary(const std::filesystem::path& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;
    void release();

private:
    void* m_handle = nullptr;
};

}  // namespace vorn::platform
