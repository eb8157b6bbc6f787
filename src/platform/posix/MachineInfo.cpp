/*
 * Reads facts about the machine from the system: a serial number as text, the processor's name and
 * the free space at a path. The serial is folded from the root file system's id; if that call
 * fails or the result is zero, the machine-id files supply it instead. Both routes end in the same
 * formatter, so the text has one shape. A failed lookup shows as an empty string or 0.
 */
#include "platform/MachineInfo.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/Text.h"

namespace vorn::platform {

namespace {

// Upper and lower 16 bits, each padded to four digits: 0x0A1B2C3D becomes "0A1B-2C3D".
std::string formatSerial(uint32_t serial) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%04X-%04X", serial >> 16, serial & 0xFFFF);
    return buf;
}

std::string machineIdSerial() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        std::string id;
        // Eight hex digits fill the 32 bits. A missing file, a shorter id or a non-hex character
        // among the eight moves on to the next file.
        if (in >> id && id.size() >= 8) {
            uint32_t v = 0;
            bool ok = true;
            for (int i = 0; i < 8; ++i) {
                char c = id[i];
                int d = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
                if (d < 0) {
                    ok = false;
                    break;
                }
                v = (v << 4) | static_cast<uint32_t>(d);
            }
            if (ok) return formatSerial(v);
        }
    }
    return {};
}

}  // namespace

std::string volumeSerialText() {
    struct statfs st {};
    if (::statfs("/", &st) == 0) {
        uint32_t a = 0, b = 0;
        // The id is copied as raw bytes in two halves of 4, so its size must be exactly 8.
        static_assert(sizeof(st.f_fsid) == 8);
        std::memcpy(&a, &st.f_fsid, 4);
        std::memcpy(&b, reinterpret_cast<const char*>(&st.f_fsid) + 4, 4);
        const uint32_t serial = a ^ b;
        // Equal halves also cancel to zero, which counts as having no id.
        if (serial != 0) return formatSerial(serial);
    }
    return machineIdSerial();
}

std::string processorName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (startsWith(line, "model name")) {
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            size_t b = value.find_first_not_of(" \t");
            if (b == std::string::npos) return {};
            value = value.substr(b);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
                value.pop_back();
            return value;
        }
    }
    return {};
}

uint64_t freeDiskSpace(const std::filesystem::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return 0;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Widening before the
    // multiplication keeps the product in 64 bits.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace vorn::platform
