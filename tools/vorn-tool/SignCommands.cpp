// Signing what a patch server hands out: keys, single files (signature files beside them).
#include <iostream>

#include "Commands.h"
#include "common/Error.h"
#include "common/Signing.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vorn::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyFileName = "vorn-signing.key";

// The signature file of a signed file: the same name with ".sig" added.
fs::path signatureFile(const fs::path& file) {
    fs::path sig = file;
    sig += ".sig";
    return sig;
}

int sign(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    const std::string& sub = args[0];
    if (sub == "keygen") {
        requireArgs(args, 2, 2);
        const fs::path folder = platform::pathFromText(args[1]);
        std::error_code ec;
        fs::create_directories(folder, ec);
        const signing::KeyPair pair = signing::generateKeyPair();
        signing::writePrivateKeyFile(folder / kKeyFileName, pair);
        std::cout << pair.publicKey << "\n";
        return 0;
    }
    if (sub == "file") {
        if (args.size() < 3) throw UsageError("expected KEYFILE FILE...");
        const std::string key = platform::readTextFile(platform::pathFromText(args[1]));
        for (size_t i = 2; i < args.size(); ++i) {
            const fs::path file = platform::pathFromText(args[i]);
            platform::writeFileAtomic(signatureFile(file), signing::sign(key, platform::readFileBytes(file)) + "\n");
            std::cout << platform::pathText(signatureFile(file)) << "\n";
        }
        return 0;
    }
    if (sub == "verify") {
        requireArgs(args, 3, 3);
        const fs::path file = platform::pathFromText(args[2]);
        std::string signature;
        try {
            signature = platform::readTextFile(signatureFile(file));
        } catch (const std::exception&) {
            std::cout << "unsigned\n";
            return 1;
        }
        const bool valid = signing::verify(args[1], platform::readFileBytes(file), signature);
        std::cout << (valid ? "valid" : "invalid") << "\n";
        return valid ? 0 : 1;
    }
    if (sub == "public-key") {
        requireArgs(args, 2, 2);
        std::cout << signing::publicKeyOf(platform::readTextFile(platform::pathFromText(args[1]))) << "\n";
        return 0;
    }
    throw UsageError("unknown subcommand " + sub);
}

}  // namespace

void registerSignCommands(CommandTable& table) {
    table["sign"] = {
        "sign keygen DIR               (writes DIR/vorn-signing.key, prints the public key)\n"
        "sign file KEYFILE FILE...     (writes FILE.sig beside each file)\n"
        "sign verify PUBLIC_KEY FILE   (valid, invalid or unsigned)\n"
        "sign public-key KEYFILE",
        sign};
}

}  // namespace vorn::tool
