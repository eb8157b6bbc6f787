#pragma once
// Ed25519 signatures (libsodium) over what a patch server hands out: update lists, list-fix
// lists, launcher releases, the security module, the configuration, the style and the packages.
// The operator keeps the private key; the public key is built into the programs.
//
// A signature covers a statement of what is signed: its kind, the name the launcher knows it by
// and the SHA-256 of its exact bytes,
//   "vorn-signature 2\nkind KIND\nname NAME\nsha256 HEX\n",
// so a signature made for one kind or name is worth nothing for another (a signed update list is
// no list-fix list, a signed release no security module).
//
// Text forms:
// - public key: "ed25519:" + Base64 of its 32 bytes;
// - private key file: the line "vorn-ed25519-private-key", then Base64 of the 32-byte seed;
// - signature (the ".sig" file beside a signed file): Base64 of the 64-byte detached signature.
#include <cstdint>
#include <filesystem>
#include <optional>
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

// The statement a signature of material covers (see above).
std::string statement(std::string_view kind, std::string_view name, std::string_view sha256Hex);
// The signature text of the statement of `kind`, `name` and the SHA-256 (raises ConvertError for
// a private key text that is not one).
std::string signStatement(std::string_view privateKeyText, std::string_view kind, std::string_view name,
                          std::string_view sha256Hex);
// True when `signatureText` signs that statement by `publicKey`.
bool verifyStatement(std::string_view publicKey, std::string_view kind, std::string_view name,
                     std::string_view sha256Hex, std::string_view signatureText);

// True when `text` is a public key in its text form.
// Sequenced signatures ("FILE.sig3"): the statement "vorn-signature 3" adds "sequence N" (a number
// that grows with every signing of that kind and name), so a launcher can refuse a copy signed
// before the one it accepted last. The file is the line "sequence N", then the Base64 signature.
std::string sequencedStatement(std::string_view kind, std::string_view name, std::string_view sha256Hex,
                               uint64_t sequence);
std::string sequencedSignature(std::string_view privateKeyText, std::string_view kind, std::string_view name,
                               std::string_view sha256Hex, uint64_t sequence);
// The sequence of a sequenced signature file's text that signs the statement by `publicKey`;
// nothing when it does not (or is no such text).
std::optional<uint64_t> verifySequencedSignature(std::string_view publicKey, std::string_view kind,
                                                 std::string_view name, std::string_view sha256Hex,
                                                 std::string_view signatureFileText);

bool isPublicKey(std::string_view text);

// The key whose signatures this program requires: the one built in (VORN_SIGNING_KEY), or the one
// a tool was given; empty when there is none, and then nothing is checked.
std::string trustedKey();
// Sets the key for this process (the tools' --public-key; empty: none); raises ConvertError for a
// text that is not a public key.
void setTrustedKey(const std::string& publicKey);
// The key built into this program (empty: none), which a program a player runs never replaces.
std::string builtInKey();

// SHA-256 as 64 lower-case hex digits: of bytes, and of a file read in pieces (raises IoError).
std::string sha256Hex(std::string_view bytes);
std::string sha256FileHex(const std::filesystem::path& file);
// True for 64 hex digits (either case).
bool isSha256Hex(std::string_view text);

}  // namespace vorn::signing
