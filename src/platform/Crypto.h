#pragma once
// The few cryptographic functions the launcher's formats need, from the system's own library:
// OpenSSL's EVP on Linux, Windows' CNG (bcrypt) and CryptoAPI's Base64 on Windows.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

using Md5Digest = std::array<unsigned char, 16>;
using Sha512Digest = std::array<unsigned char, 64>;

Md5Digest md5(const void* data, size_t size);
// HMAC-SHA-512 (RFC 2104 with FIPS 180-4).
Sha512Digest hmacSha512(std::string_view key, std::string_view message);
// Standard Base64 (RFC 4648), line breaks allowed; nothing when the text is not Base64.
std::optional<std::string> base64Decode(std::string_view text);
// Bytes from the system's cryptographic random source; raises Error when it fails.
void randomBytes(void* out, size_t size);

}  // namespace vorn::platform
