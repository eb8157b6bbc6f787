/*
 * Loads a shared library and looks up its symbols. A failed load leaves a null handle, which
 * lookup answers with null and release ignores.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace vorn::platform {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) {
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

DynamicLibrary::~DynamicLibrary() { release(); }

void* DynamicLibrary::symbol(const char* name) const { return m_handle ? ::dlsym(m_handle, name) : nullptr; }

void DynamicLibrary::release() {
    if (m_handle) ::dlclose(m_handle);
    m_handle = nullptr;
}

}  // namespace vorn::platform
