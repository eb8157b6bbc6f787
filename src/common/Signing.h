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

}  // namespace vorn::signing
