/*
 * Wraps OpenSSL's digest, keyed digest, Base64 and random functions. Failures of the digests and
 * the random source raise Error, while undecodable Base64 text gives an empty optional.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "common/Error.h"

namespace vorn::platform {

Md5Digest md5(const void* data, size_t size) {
    Md5Digest digest{};
    unsigned int len = 0;
    if (EVP_Digest(data, size, digest.data(), &len, EVP_md5(), nullptr) != 1 || len != digest.size())
        throw Error("MD5 failed");
    return digest;
}

Sha512Digest hmacSha512(std::string_view key, std::string_view message) {
    Sha512Digest mac{};
    unsigned int len = 0;
    if (!HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &len) ||
        len != mac.size())
        throw Error("HMAC-SHA-512 failed");
    return mac;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Room for the longest result: 8 characters get (8 / 4 + 1) * 3 = 9 bytes, though they decode
    // to at most 6.
    std::string out((text.size() / 4 + 1) * 3, '\0');
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    int len = 0, tail = 0;
    const int rc = EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // A negative result also comes from an incomplete last group of four; 0 from the update only
    // means that the end of the data was seen.
    const int fin = rc < 0 ? -1 : EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail);
    EVP_ENCODE_CTX_free(ctx);
    if (rc < 0 || fin < 0) return std::nullopt;
    // Cuts off the spare zero bytes, leaving what both steps wrote.
    out.resize(static_cast<size_t>(len) + static_cast<size_t>(tail));
    return out;
}

void randomBytes(void* out, size_t size) {
    if (RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) != 1) throw Error("No random source");
}

}  // namespace vorn::platform
