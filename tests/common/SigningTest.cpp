#include "common/Signing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/Error.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

// A signature made with a key verifies with its public key, and with nothing else: a flipped
// byte of the signed bytes, of the signature or another key all fail, and so do texts that are
// not keys or signatures.
TEST(Signing, SignaturesVerifyOnlyForTheirBytesAndKey) {
    const signing::KeyPair pair = signing::generateKeyPair();
    const signing::KeyPair other = signing::generateKeyPair();
    const std::string bytes = std::string("[{\"id\":1,\"file\":\"p1.grf\"}]\r\n") + std::string(1, '\0') + "end";
    const std::string signature = signing::sign(pair.privateKey, bytes);
    EXPECT_TRUE(signing::verify(pair.publicKey, bytes, signature));
    EXPECT_TRUE(signing::verify(pair.publicKey, bytes, signature + "\n")) << "a line end after the text is fine";
    EXPECT_EQ(signing::publicKeyOf(pair.privateKey), pair.publicKey);

    std::string flipped = bytes;
    flipped[3] ^= 1;
    std::string badSignature = signature;
    badSignature[5] = badSignature[5] == 'A' ? 'B' : 'A';
    const struct {
        const char* what;
        std::string key, bytes, signature;
    } refused[] = {
        {"a flipped byte", pair.publicKey, flipped, signature},
        {"a changed signature", pair.publicKey, bytes, badSignature},
        {"another key", other.publicKey, bytes, signature},
        {"no signature", pair.publicKey, bytes, ""},
        {"not Base64", pair.publicKey, bytes, "!!!"},
        {"a short signature", pair.publicKey, bytes, signature.substr(0, 40)},
        {"a key without its prefix", pair.publicKey.substr(8), bytes, signature},
        {"an empty key", "", bytes, signature},
    };
    for (const auto& c : refused) EXPECT_FALSE(signing::verify(c.key, c.bytes, c.signature)) << c.what;

    EXPECT_THROW(signing::sign("not a key", bytes), ConvertError);
    EXPECT_THROW(signing::sign("vorn-ed25519-private-key\nAAAA\n", bytes), ConvertError);
}

TEST(Signing, ThePrivateKeyFileIsTheOwnersAndNeverOverwritten) {
    test::TempDir dir;
    const auto file = dir.path() / "vorn-signing.key";
    const signing::KeyPair pair = signing::generateKeyPair();
    signing::writePrivateKeyFile(file, pair);
#ifndef _WIN32
    const auto perms = std::filesystem::status(file).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
#endif
    EXPECT_THROW(signing::writePrivateKeyFile(file, signing::generateKeyPair()), IoError);
    EXPECT_EQ(signing::publicKeyOf(test::readBytes(file)), pair.publicKey);
}

}  // namespace
}  // namespace vorn
