// Cipher, enciphered files, fingerprints, machine facts, language setting and the event log.
#include <climits>
#include <iostream>

#include "Commands.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "game/GameClient.h"
#include "platform/MachineId.h"
#include "platform/Paths.h"
#include "store/Cipher.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "store/SandboxList.h"

namespace vorn::tool {

namespace {

namespace fs = std::filesystem;

fs::path folder(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

int crypt(const Args& args) {
    requireArgs(args, 1, 1);
    if (args[0] == "encrypt")
        std::cout << store::encipher(readAllStdin(), store::configKey()) << std::flush;
    else if (args[0] == "decrypt")
        std::cout << store::decipher(readAllStdin(), store::configKey()) << std::flush;
    else
        throw UsageError("expected encrypt or decrypt");
    return 0;
}

int config(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    const std::string& sub = args[0];
    if (sub == "show") {
        requireArgs(args, 2, 2);
        std::cout << store::readEncipheredText(platform::pathFromText(args[1])) << std::flush;
        return 0;
    }
    if (sub == "get") {
        requireArgs(args, 3, 3);
        const fs::path file = platform::pathFromText(args[1]);
        std::cout << store::readConfigValue(args[2], folder(file), platform::pathText(file.filename())) << "\n";
        return 0;
    }
    if (sub == "set") {
        if (args.size() < 4) throw UsageError("expected FILE NAME VALUE [NAME VALUE ...]");
        const fs::path file = platform::pathFromText(args[1]);
        store::writeConfigPairs(Args(args.begin() + 2, args.end()), folder(file), platform::pathText(file.filename()));
        return 0;
    }
    if (sub == "seal") {
        requireArgs(args, 2, 2);
        auto value = tryParseJson(readAllStdin());
        if (!value || !value->is_object()) throw Error("standard input is not one JSON object");
        store::writeEncipheredText(platform::pathFromText(args[1]), jsonCompact(*value));
        return 0;
    }
    throw UsageError("unknown subcommand " + sub);
}

int fingerprint(const Args& args) {
    requireArgs(args, 1, 1);
    std::cout << store::fileFingerprint(args[0]) << "\n";
    return 0;
}

int machineIdCommand(const Args& args) {
    requireArgs(args, 0, 0);
    std::cout << platform::machineId() << "\n";
    return 0;
}

int sandbox(const Args& args) {
    requireArgs(args, 0, 0);
    std::cout << (store::isSandboxMachine() ? "true" : "false") << "\n";
    return 0;
}

int lang(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    if (args[0] == "get") {
        requireArgs(args, 1, 1);
        std::cout << store::readLanguageSetting() << "\n";
        return 0;
    }
    if (args[0] == "set") {
        requireArgs(args, 2, 2);
        const auto v = parseInt32(args[1]);
        if (!v) throw UsageError("not a whole number: " + args[1]);
        store::writeLanguageSetting(*v);
        return 0;
    }
    if (args[0] == "text") {
        requireArgs(args, 2, 2);
        std::cout << store::languageText(args[1], store::languageTableFor(store::readLanguageSetting())) << "\n";
        return 0;
    }
    throw UsageError("unknown subcommand " + args[0]);
}

int log(const Args& args) {
    requireArgs(args, 2, 2);
    store::EventLog::append(args[0], args[1]);
    return 0;
}

}  // namespace

void registerStoreCommands(CommandTable& table) {
    table["crypt"] = {"crypt encrypt|decrypt        (stdin to stdout)", crypt};
    table["config"] = {
        "config show FILE\nconfig get FILE KEY\nconfig set FILE NAME VALUE [NAME VALUE ...]\n"
        "config seal FILE             (one JSON object on stdin)",
        config};
    table["fingerprint"] = {"fingerprint FILE", fingerprint};
    table["machine-id"] = {"machine-id", machineIdCommand};
    table["sandbox"] = {"sandbox", sandbox};
    table["lang"] = {"lang get\nlang set N\nlang text KEY", lang};
    table["log"] = {"log MESSAGE EXTRA", log};
}

}  // namespace vorn::tool
