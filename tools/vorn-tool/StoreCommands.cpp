// Cipher, enciphered files, fingerprints, machine facts, language setting and the event log.
#include <climits>
#include <iostream>

#include "Commands.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "game/GameClient.h"
#include "platform/BaseNameFiles.h"
#include "platform/Files.h"
#include "platform/MachineId.h"
#include "platform/Paths.h"
#include "store/ArchiveRecord.h"
#include "store/Cipher.h"
#include "store/Configuration.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "store/RecordFiles.h"
#include "store/SandboxList.h"

namespace vorn::tool {

namespace {

namespace fs = std::filesystem;

// A bare name such as "config.json" has an empty parent path, which becomes ".";
// "site/config.json" gives "site".
fs::path folder(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

int crypt(const Args& args) {
    requireArgs(args, 1, 1);
    // The result is written without an added newline, because an extra byte would become part of
    // the data when the output is piped into the opposite command.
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
        // The text goes out exactly as read, with no newline added, while "get" ends its value
        // with one.
        std::cout << store::readEncipheredText(platform::pathFromText(args[1])) << std::flush;
        return 0;
    }
    if (sub == "get") {
        requireArgs(args, 3, 3);
        const fs::path file = platform::pathFromText(args[1]);
        // The store takes the folder and the file name apart, so the given path is split:
        // "site/config.json" is passed as "site" and "config.json".
        std::cout << store::readConfigValue(args[2], folder(file), platform::pathText(file.filename())) << "\n";
        return 0;
    }
    if (sub == "set") {
        // The subcommand itself counts, so four arguments are "set", FILE and one NAME VALUE pair.
        // The pairs therefore start at index 2.
        if (args.size() < 4) throw UsageError("expected FILE NAME VALUE [NAME VALUE ...]");
        const fs::path file = platform::pathFromText(args[1]);
        store::writeConfigPairs(Args(args.begin() + 2, args.end()), folder(file), platform::pathText(file.filename()));
        return 0;
    }
    if (sub == "put") {
        // Changes or adds single members, keeping the rest of the file (set replaces it whole).
        if (args.size() < 4) throw UsageError("expected FILE NAME VALUE [NAME VALUE ...]");
        const fs::path file = platform::pathFromText(args[1]);
        store::changeConfigValues(Args(args.begin() + 2, args.end()), folder(file),
                                  platform::pathText(file.filename()));
        return 0;
    }
    if (sub == "seal") {
        requireArgs(args, 2, 2);
        // Standard input is read and checked before anything is written, so bad input leaves FILE
        // as it was. Valid JSON that is not an object, such as an array, is refused too. What gets
        // stored is the parsed value serialized again, not the input text.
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
    // The answer is in the printed word alone: the exit code is 0 for both, so scripts have to
    // read the output.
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
        // The parse yields an empty result for text it cannot take, and the setting is written
        // only after that check.
        const auto v = parseInt32(args[1]);
        if (!v) throw UsageError("not a whole number: " + args[1]);
        store::writeLanguageSetting(*v);
        return 0;
    }
    if (args[0] == "text") {
        requireArgs(args, 2, 2);
        // The table follows the saved language setting, so the same KEY can print another text
        // after "lang set".
        std::cout << store::languageText(args[1], store::languageTableFor(store::readLanguageSetting())) << "\n";
        return 0;
    }
    throw UsageError("unknown subcommand " + args[0]);
}

// "vorn/vorn.system" of the game folder: the main archive's fingerprint under its name without
// extension, as the launcher records it after a merge. Operators make it once for the folder they
// ship, so the first start finds the archive as recorded.
int system(const Args& args) {
    if (args.empty() || args[0] != "make") throw UsageError("expected make [GRF_NAME]");
    requireArgs(args, 1, 2);
    // The configuration is read only when no name is given, so an explicit GRF_NAME works without
    // a main archive configured.
    const std::string grfName = args.size() == 2 ? args[1] : store::Configuration::read().mainArchive;
    if (grfName.empty()) throw UsageError("no GRF_NAME given and none in vorn/config.json");
    // The file is looked up below the program folder, while the record further down is keyed by
    // the name alone, without its extension.
    const fs::path archive = platform::programFolder() / platform::fromBackslashName(grfName);
    // The fingerprint is taken before the record is touched, so an exception here leaves the
    // record unchanged.
    const std::string fingerprint = store::fileFingerprint(archive);
    store::recordArchiveFingerprint(platform::baseNameWithoutExtension(grfName), fingerprint);
    std::cout << platform::pathText(platform::dataFolder() / store::records::kFingerprint) << ": "
              << platform::baseNameWithoutExtension(grfName) << " " << fingerprint << "\n";
    return 0;
}

int log(const Args& args) {
    requireArgs(args, 2, 2);
    store::EventLog::append(args[0], args[1]);
    return 0;
}

}  // namespace

void registerStoreCommands(CommandTable& table) {
    // The table key is the word main looks up, and the handler receives only what follows it.
    // Newlines in the usage text separate forms: main prints and explains them one by one.
    table["crypt"] = {"crypt encrypt|decrypt", crypt};
    table["config"] = {
        "config show FILE\nconfig get FILE KEY\nconfig set FILE NAME VALUE [NAME VALUE ...]\n"
        "config put FILE NAME VALUE [NAME VALUE ...]\nconfig seal FILE",
        config};
    table["fingerprint"] = {"fingerprint FILE", fingerprint};
    table["machine-id"] = {"machine-id", machineIdCommand};
    table["sandbox"] = {"sandbox", sandbox};
    table["lang"] = {"lang get\nlang set N\nlang text KEY", lang};
    // Inside this namespace the names log and system mean the handlers above, which hide the C
    // library functions of the same names.
    table["log"] = {"log MESSAGE EXTRA", log};
    table["system"] = {"system make [GRF_NAME]", system};
}

}  // namespace vorn::tool
