/*
 * Checks key pairs and signatures, the private key file, SHA-256 digests and the writing of string
 * members into JSON lists. The signing tests make fresh keys on each run, so they compare results
 * with one another, not with stored signatures. Bad input shows up in two ways: verify answers
 * false, whereas sign, the file functions and withStringMembers throw.
 */
#include "common/Signing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "common/Error.h"
#include "common/Json.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

// A signature made with a key verifies with its public key, and with nothing else: a flipped
// byte of the signed bytes, of the signature or another key all fail, and so do texts that are
// not keys or signatures.
TEST(Signing, SignaturesVerifyOnlyForTheirBytesAndKey) {
    const signing::KeyPair pair = signing::generateKeyPair();
    const signing::KeyPair other = signing::generateKeyPair();
    // The zero byte is joined on separately because a literal turned into a std::string would stop
    // there. With text behind it, the signed length must come from the string, not from a
    // terminator.
    const std::string bytes = std::string("[{\"id\":1,\"file\":\"p1.grf\"}]\r\n") + std::string(1, '\0') + "end";
    const std::string signature = signing::sign(pair.privateKey, bytes);
    EXPECT_TRUE(signing::verify(pair.publicKey, bytes, signature));
    EXPECT_TRUE(signing::verify(pair.publicKey, bytes, signature + "\n")) << "a line end after the text is fine";
    EXPECT_TRUE(signing::verify(pair.publicKey, bytes, signature + "\r\n"));
    EXPECT_EQ(signing::publicKeyOf(pair.privateKey), pair.publicKey);

    std::string flipped = bytes;
    flipped[3] ^= 1;
    std::string badSignature = signature;
    // An A becomes B and anything else becomes A, so the character is sure to differ and is still
    // a Base64 letter: the refusal has to come from checking the signature, not from decoding it.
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
        {"a blank inside", pair.publicKey, bytes, signature.substr(0, 20) + " " + signature.substr(20)},
        {"two line ends", pair.publicKey, bytes, signature + "\n\n"},
        {"a blank before", pair.publicKey, bytes, " " + signature},
        {"UTF-16 text", pair.publicKey, bytes,
         [&] {
             // A byte-order mark, then each character followed by a zero byte, as little-endian
             // UTF-16 has it: A becomes 41 00.
             std::string wide = "\xFF\xFE";
             for (char c : signature) wide += std::string(1, c) + std::string(1, '\0');
             return wide;
         }()},
    };
    for (const auto& c : refused) EXPECT_FALSE(signing::verify(c.key, c.bytes, c.signature)) << c.what;

    EXPECT_THROW(signing::sign("not a key", bytes), ConvertError);
    // A heading line does not make a key: AAAA decodes to three bytes, and an Ed25519 private key
    // has 32.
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
    // The refused second write left the first pair's key in the file, and the file's text is
    // itself what publicKeyOf reads.
    EXPECT_EQ(signing::publicKeyOf(test::readBytes(file)), pair.publicKey);
}

TEST(Signing, Sha256OfBytesAndOfFilesReadInPieces) {
    // The standard's own test vectors.
    EXPECT_EQ(signing::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(signing::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    test::TempDir dir;
    // Larger than one piece of the file reader, so the pieces must join up.
    const std::string big = std::string(3 * 1024 * 1024 + 17, 'x') + "tail";
    // 3 MiB plus 21 bytes; the ending differs from the filler, so a dropped or misplaced last
    // piece changes the digest.
    test::writeBytes(dir.path() / "big.bin", big);
    EXPECT_EQ(signing::sha256FileHex(dir.path() / "big.bin"), signing::sha256Hex(big));
    EXPECT_THROW(signing::sha256FileHex(dir.path() / "missing.bin"), IoError);
    EXPECT_TRUE(signing::isSha256Hex(signing::sha256Hex("abc")));
    EXPECT_FALSE(signing::isSha256Hex(signing::sha256Hex("abc").substr(1)));
    EXPECT_FALSE(signing::isSha256Hex(std::string(64, 'g')));
}

// Members go into the lists' objects without touching any other byte: added after the last
// member in the same layout, or replacing the value of the member that is there.
TEST(JsonMembers, SetInPlaceKeepingEveryOtherByte) {
    // Values pair with the array's objects by position; nullopt, or a list that ends early, leaves
    // an object as it was. Only an object's own members count: an h inside a nested object is
    // neither replaced nor taken for the member, and a brace or escaped quote within a string does
    // not end the object.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::optional<std::string>> values;
        std::string expected;
    } cases[] = {
        {"compact", R"([{"id":1},{"id":2}])", {"a", "b"}, R"([{"id":1,"h":"a"},{"id":2,"h":"b"}])"},
        {"blank after the colon",
         "[ {\"id\": 1, \"g\": [1, {\"h\": 0}]} ]",
         {"a"},
         "[ {\"id\": 1, \"g\": [1, {\"h\": 0}], \"h\": \"a\"} ]"},
        {"one member per line",
         "[\n  {\n    \"id\": 1,\n    \"g\": \"x}\\\"y\"\n  }\n]\n",
         {"a"},
         "[\n  {\n    \"id\": 1,\n    \"g\": \"x}\\\"y\",\n    \"h\": \"a\"\n  }\n]\n"},
        {"replaced", R"([{"h":"old","id":1,"x":{"h":"inner"}}])", {"new"}, R"([{"h":"new","id":1,"x":{"h":"inner"}}])"},
        {"an empty object", R"([{}, {"id":true}])", {"a", std::nullopt}, R"([{"h":"a"}, {"id":true}])"},
        {"fewer values than objects", R"([{"id":1},{"id":2}])", {std::nullopt}, R"([{"id":1},{"id":2}])"},
        {"a byte-order mark", "\xEF\xBB\xBF[{\"id\":-1.5e3}]", {"a"}, "\xEF\xBB\xBF[{\"id\":-1.5e3,\"h\":\"a\"}]"},
        {"an empty array", "[]", {}, "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(withStringMembers(c.text, "h", c.values), c.expected) << c.what;
    // The text must be a closed array of objects; a lone object, a number as element and an
    // unclosed array each throw.
    for (const char* bad : {"{}", "[1]", "[{}", "not json"})
        EXPECT_THROW(withStringMembers(bad, "h", {"a"}), ConvertError) << bad;
}

}  // namespace
}  // namespace vorn
