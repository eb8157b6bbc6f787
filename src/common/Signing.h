#pragma once
// Ed25519 signatures (libsodium) over the exact bytes of what a patch server hands out: update
// lists, list-fix lists, launcher releases and the security module. The operator keeps the private
// key; the public key is built into the programs.
//
// Text forms:
// - public key: "ed25519:" + Base64 of its 32 bytes;
// - private key file: the line "vorn-ed25519-private-key", then Base64 of the 32-byte seed;
// - signature (the ".sig" file beside a signed file): Base64 of the 64-byte detached signature.
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::signing {

struct KeyPair {
    std::string publicKey;   // text form
    std::string privateKey;  // the private key file's text
};

// A new key pair from the system's random source.
KeyPair generateKeyPair();

// Writes the private key file, readable and writable by its owner only (raises IoError).
void writePrivateKeyFile(const std::filesystem::path& file, const KeyPair& pair);

// The public key that belongs to a private key file's text; raises ConvertError when the text is
// not one.
std::string publicKeyOf(std::string_view privateKeyText);

// The signature text of `bytes` (raises ConvertError for a private key text that is not one).
std::string sign(std::string_view privateKeyText, std::string_view bytes);

// True when `signatureText` is a valid signature of `bytes` by `publicKey`; false for a wrong
// signature and for a key or signature text that is not one.
bool verify(std::string_view publicKey, std::string_view bytes, std::string_view signatureText);

// True when `text` is a public key in its text form.
bool isPublicKey(std::string_view text);

// The key whose signatures this program requires: the one built in (VORN_SIGNING_KEY), or the one
// a tool was given; empty when there is none, and then nothing is checked.
std::string trustedKey();
// Sets the key for this process (the tools' --public-key; empty: none); raises ConvertError for a
// text that is not a public key.
void setTrustedKey(const std::string& publicKey);

// SHA-256 as 64 lower-case hex digits: of bytes, and of a file read in pieces (raises IoError).
std::string sha256Hex(std::string_view bytes);
std::string sha256FileHex(const std::filesystem::path& file);
// True for 64 hex digits (either case).
bool isSha256Hex(std::string_view text);

}  // namespace vorn::signing
