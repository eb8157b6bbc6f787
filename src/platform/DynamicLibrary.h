#pragma once
// A shared library loaded for as long as the object lives.
#include <filesystem>
#include <string>

namespace vorn::platform {

class DynamicLibrary {
public:
    // Loads the library; Loaded() tells whether it worked.
    explicit DynamicLibrary(const std::filesystem::path& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    void Release();

private:
    void* handle_ = nullptr;
};

}  // namespace vorn::platform
