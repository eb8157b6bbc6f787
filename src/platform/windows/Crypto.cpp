/*
 * Hashing, base64 decoding and random bytes through the system's own CNG and CryptoAPI. Both
 * digests run through one template, which opens a provider, feeds it the whole message in one
 * piece and releases its handles before reporting a failure. Failing hashes and random sources
 * throw Error, while text that is not base64 gives nullopt, so bad input stays apart from a
 * failing system. Nothing is kept between calls.
 */
#include "platform/Crypto.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include "common/Error.h"

namespace vorn::platform {

namespace {

// One hash (or HMAC, with a key) over the message through CNG.
template <size_t N>
std::array<unsigned char, N> cngHash(const wchar_t* algorithm, bool hmac, std::string_view key, const void* data,
                                     size_t size) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0)))
        throw Error("The system's hash function is not available");
    std::array<unsigned char, N> digest{};
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(::BCryptCreateHash(
        alg, &hash, nullptr, 0, hmac ? reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())) : nullptr,
        hmac ? static_cast<ULONG>(key.size()) : 0, 0));
    // Failures are only noted in ok, and later steps are then skipped, so both handles are closed
    // before the throw.
    ok = ok && BCRYPT_SUCCESS(
                   ::BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size), 0));
    // CNG wants a buffer of exactly the digest's length, so N must fit the algorithm: 16 for MD5,
    // 64 for SHA-512.
    ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    if (hash) ::BCryptDestroyHash(hash);
    ::BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok) throw Error("The system's hash function failed");
    return digest;
}

}  // namespace

Md5Digest md5(const void* data, size_t size) { return cngHash<16>(BCRYPT_MD5_ALGORITHM, false, {}, data, size); }

Sha512Digest hmacSha512(std::string_view key, std::string_view message) {
    return cngHash<64>(BCRYPT_SHA512_ALGORITHM, true, key, message.data(), message.size());
}

std::optional<std::string> base64Decode(std::string_view text) {
    // A length of 0 would make CryptStringToBinaryA look for a terminating zero, which a
    // string_view need not have.
    if (text.empty()) return std::string();
    DWORD size = 0;
    // Without a buffer the call only reports the size needed; the second call decodes.
    if (!::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                                nullptr, nullptr))
        return std::nullopt;
    std::string out(size, '\0');
    if (!::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                                reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

void randomBytes(void* out, size_t size) {
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw Error("No random source");
}

}  // namespace vorn::platform
