#pragma once
// Text at the Windows API's edge: UTF-16 for every wide call, and the system's own error texts.
#include <windows.h>

#include <string>
#include <string_view>

namespace vorn::platform::win {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's text for an error code (GetLastError's), in UTF-8, without the line end.
std::string errorText(DWORD code);
// "what \"path\": system text" for the last error.
std::string lastErrorMessage(const std::string& what, const std::wstring& path);

// A handle closed with the object.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_handle(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : m_handle(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = other.release();
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = m_handle;
        m_handle = nullptr;
        return h;
    }
    void reset() {
        if (valid()) ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

}  // namespace vorn::platform::win
