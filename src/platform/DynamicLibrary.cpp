/*
 * Keeps one dlopen handle; null means the load failed or was released, so Symbol and Release then
 * do nothing.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace vorn::platform {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) {
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

DynamicLibrary::~DynamicLibrary() { Release(); }

void* DynamicLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void DynamicLibrary::Release() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace vorn::platform
