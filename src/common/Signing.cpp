/*
 * Signs and checks Ed25519 statements with libsodium and computes the SHA-256 digests they carry.
 * Signing goes from the private key's text to its seed, to a key pair, to a signature over the
 * statement's bytes; checking rebuilds the statement from the caller's own values, so both sides
 * must produce identical bytes. Malformed key text raises ConvertError when signing, while
 * checking answers false or nothing. The process-wide key behind a mutex is the only shared state,
 * and the verify functions take their key as an argument instead of reading it.
 */
#include "common/Signing.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "BuildConfig.h"
#include "common/Error.h"
#include "common/Text.h"

namespace vorn::signing {

namespace {

constexpr std::string_view kPublicPrefix = "ed25519:";
constexpr std::string_view kPrivateHeader = "vorn-ed25519-private-key";

// A path for a message, in UTF-8 on every system.
std::string shown(const std::filesystem::path& path) {
    // In C++20 u8string() yields char8_t text, which does not convert to std::string, so the bytes
    // are copied across one by one.
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

void ready() {
    // sodium_init() returns 1 when the library is already running, so only a negative result is a
    // failure and repeated calls are harmless.
    if (sodium_init() < 0) throw Error("The signature library could not be started");
}

std::string toBase64(const unsigned char* bytes, size_t size) {
    // The encoded length counts a terminating zero: 32 bytes need 45 characters here, and 44
    // remain after the resize.
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

// Exactly N bytes of Base64 text (surrounding blanks and line ends allowed), or nothing.
template <size_t N>
std::optional<std::array<unsigned char, N>> fromBase64(std::string_view text) {
    std::array<unsigned char, N> out{};
    size_t length = 0;
    const char* end = nullptr;
    // Text that decodes to more than N bytes overflows the buffer and fails, and shorter text is
    // caught by `length`. Because `end` is passed, libsodium reports where it stopped instead of
    // failing on trailing characters, so the comparison with the end of the text is what refuses
    // them.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != N || end != text.data() + text.size())
        return std::nullopt;
    return out;
}

std::array<unsigned char, crypto_sign_SEEDBYTES> seedOf(std::string_view privateKeyText) {
    const auto line = privateKeyText.find('\n');
    std::string_view header = privateKeyText.substr(0, line);
    if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
    // Without a line end, substr(0, npos) yields the whole text, so a lone header would match; the
    // npos test refuses it before `line + 1` is used.
    if (header != kPrivateHeader || line == std::string_view::npos)
        throw ConvertError("not a private signing key (its first line must be \"vorn-ed25519-private-key\")");
    const auto seed = fromBase64<crypto_sign_SEEDBYTES>(privateKeyText.substr(line + 1));
    if (!seed) throw ConvertError("the private signing key is damaged");
    return *seed;
}

struct Keys {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    // Wipes the secret key on every way out of the owner's scope, exceptions included.
    ~Keys() { sodium_memzero(secretKey.data(), secretKey.size()); }
};

void keysFromSeed(const std::array<unsigned char, crypto_sign_SEEDBYTES>& seed, Keys& keys) {
    ready();
    // The derivation is deterministic: one seed always gives the same pair, so the private key
    // file needs to hold only the seed.
    crypto_sign_seed_keypair(keys.publicKey.data(), keys.secretKey.data(), seed.data());
}

std::string publicText(const Keys& keys) {
    return std::string(kPublicPrefix) + toBase64(keys.publicKey.data(), keys.publicKey.size());
}

}  // namespace

KeyPair generateKeyPair() {
    ready();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    randombytes_buf(seed.data(), seed.size());
    Keys keys;
    keysFromSeed(seed, keys);
    KeyPair pair{publicText(keys), std::string(kPrivateHeader) + "\n" + toBase64(seed.data(), seed.size()) + "\n"};
    sodium_memzero(seed.data(), seed.size());
    return pair;
}

void writePrivateKeyFile(const std::filesystem::path& file, const KeyPair& pair) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(file, ec)) throw IoError("\"" + shown(file) + "\" exists already; a key is never overwritten");
    // The file is made private before the key goes into it.
    { std::ofstream create(file, std::ios::binary); }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ec) throw IoError("Cannot make \"" + shown(file) + "\" private: " + ec.message());
    // Truncating an existing file keeps the permissions set above.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << pair.privateKey;
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // tested next.
    out.close();
    if (!out) throw IoError("Cannot write \"" + shown(file) + "\"");
}

std::string publicKeyOf(std::string_view privateKeyText) {
    Keys keys;
    keysFromSeed(seedOf(privateKeyText), keys);
    return publicText(keys);
}

std::string sign(std::string_view privateKeyText, std::string_view bytes) {
    Keys keys;
    keysFromSeed(seedOf(privateKeyText), keys);
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    // The length output may be null because a detached signature always has crypto_sign_BYTES
    // bytes.
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         keys.secretKey.data());
    return toBase64(signature.data(), signature.size());
}

bool verify(std::string_view publicKey, std::string_view bytes, std::string_view signatureText) {
    if (!publicKey.starts_with(kPublicPrefix)) return false;
    const auto key = fromBase64<crypto_sign_PUBLICKEYBYTES>(publicKey.substr(kPublicPrefix.size()));
    // A signature file is its Base64 text as `sign` writes it, with at most one line end: no
    // blanks inside, no other encoding (a text that differs is not the signature that was made).
    if (signatureText.ends_with("\n")) signatureText.remove_suffix(1);
    // Taken off after "\n", so that a "\r\n" ending goes completely.
    if (signatureText.ends_with("\r")) signatureText.remove_suffix(1);
    // fromBase64 skips blanks and line ends, so a signature broken over two lines would pass
    // there; this test refuses it first.
    if (signatureText.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
        std::string_view::npos)
        return false;
    const auto signature = fromBase64<crypto_sign_BYTES>(signatureText);
    if (!key || !signature) return false;
    ready();
    return crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), key->data()) == 0;
}

std::string statement(std::string_view kind, std::string_view name, std::string_view sha256Hex) {
    std::string text = "vorn-signature 2\nkind ";
    // The digest goes in as given. Signer and checker must use the same letter case, since "AB"
    // and "ab" make different statements.
    text.append(kind).append("\nname ").append(name).append("\nsha256 ").append(sha256Hex).append("\n");
    return text;
}

std::string sequencedStatement(std::string_view kind, std::string_view name, std::string_view sha256Hex,
                               uint64_t sequence) {
    std::string text = "vorn-signature 3\nkind ";
    text.append(kind).append("\nname ").append(name).append("\nsha256 ").append(sha256Hex);
    text.append("\nsequence ").append(std::to_string(sequence)).append("\n");
    return text;
}

std::string signStatement(std::string_view privateKeyText, std::string_view kind, std::string_view name,
                          std::string_view sha256Hex) {
    return sign(privateKeyText, statement(kind, name, sha256Hex));
}

bool verifyStatement(std::string_view publicKey, std::string_view kind, std::string_view name,
                     std::string_view sha256Hex, std::string_view signatureText) {
    return isSha256Hex(sha256Hex) && verify(publicKey, statement(kind, name, sha256Hex), signatureText);
}

std::string sequencedSignature(std::string_view privateKeyText, std::string_view kind, std::string_view name,
                               std::string_view sha256Hex, uint64_t sequence) {
    // `sequence` must be from 1 to 9999999999999999999, as verifySequencedSignature refuses 0 and
    // numbers of 20 digits.
    return "sequence " + std::to_string(sequence) + "\n" +
           sign(privateKeyText, sequencedStatement(kind, name, sha256Hex, sequence)) + "\n";
}

std::optional<uint64_t> verifySequencedSignature(std::string_view publicKey, std::string_view kind,
                                                 std::string_view name, std::string_view sha256Hex,
                                                 std::string_view signatureFileText) {
    constexpr std::string_view kPrefix = "sequence ";
    if (!signatureFileText.starts_with(kPrefix)) return std::nullopt;
    const size_t end = signatureFileText.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    // For "sequence 42\n" the prefix has 9 characters and `end` is 11, which leaves "42".
    const std::string_view digits = signatureFileText.substr(kPrefix.size(), end - kPrefix.size());
    // Nineteen digits always fit in 64 bits, so stoull cannot overflow; the digit test also keeps
    // out the signs and blanks stoull would accept.
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const uint64_t sequence = std::stoull(std::string(digits));
    // The number read is put back into the statement, so changing 7 to 8 in the file's first line
    // makes the signature fail. Comparing it with an earlier sequence is left to the caller.
    if (sequence == 0 || !isSha256Hex(sha256Hex) ||
        !verify(publicKey, sequencedStatement(kind, name, sha256Hex, sequence), signatureFileText.substr(end + 1)))
        return std::nullopt;
    return sequence;
}

bool isPublicKey(std::string_view text) {
    return text.starts_with(kPublicPrefix) &&
           fromBase64<crypto_sign_PUBLICKEYBYTES>(text.substr(kPublicPrefix.size())).has_value();
}

namespace {

std::mutex g_keyMutex;
// Hands out a reference to the shared key, so callers must hold g_keyMutex for as long as they use
// it.
std::string& keySlot() {
    static std::string key = VORN_BUILD_SIGNING_KEY;
    return key;
}

}  // namespace

std::string builtInKey() { return VORN_BUILD_SIGNING_KEY; }

std::string trustedKey() {
    std::lock_guard lock(g_keyMutex);
    return keySlot();
}

void setTrustedKey(const std::string& publicKey) {
    // Checked before the slot is touched: a refused text leaves the previous key in force.
    if (!publicKey.empty() && !isPublicKey(publicKey))
        throw ConvertError("\"" + publicKey + "\" is not a public key (ed25519:...)");
    std::lock_guard lock(g_keyMutex);
    keySlot() = publicKey;
}

std::string sha256Hex(std::string_view bytes) {
    ready();
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hexLower(digest.data(), digest.size());
}

std::string sha256FileHex(const std::filesystem::path& file) {
    ready();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw IoError("Cannot open \"" + shown(file) + "\"");
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> piece(1 << 20);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto n = in.gcount();
        // The last read usually comes up short and sets the fail bit, yet its bytes count. A file
        // of 2.5 MiB gives two full pieces, then half a piece that must be hashed before the loop
        // ends.
        if (n > 0)
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                      static_cast<unsigned long long>(n));
    }
    // Reaching the end sets eof and fail but not bad; without this test a read error would return
    // the digest of only part of the file.
    if (in.bad()) throw IoError("Cannot read \"" + shown(file) + "\"");
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return hexLower(digest.data(), digest.size());
}

bool isSha256Hex(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace vorn::signing
