#include "platform/DynamicLibrary.h"

#include <windows.h>

namespace vorn::platform {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) {
    // Only the library named, never one of that name found elsewhere on the search path.
    m_handle = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

DynamicLibrary::~DynamicLibrary() { release(); }

void* DynamicLibrary::symbol(const char* name) const {
    return m_handle ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_handle), name)) : nullptr;
}

void DynamicLibrary::release() {
    if (m_handle) ::FreeLibrary(static_cast<HMODULE>(m_handle));
    m_handle = nullptr;
}

}  // namespace vorn::platform
