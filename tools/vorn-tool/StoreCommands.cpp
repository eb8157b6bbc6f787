// Cipher, enciphered files, fingerprints, machine facts, language setting and the event log.
#include <climits>
#include <iostream>

#include "Commands.h"
#include "client/ClientManager.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "store/ConfiFile.h"
#include "store/CreateLog.h"
#include "store/CryptString4D.h"
#include "store/Lang.h"

namespace vorn::tool {

namespace {

namespace fs = std::filesystem;

fs::path Folder(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

int Crypt(const Args& args) {
    RequireArgs(args, 1, 1);
    std::string action;
    if (args[0] == "encrypt") action = "C";
    else if (args[0] == "decrypt") action = "D";
    else throw UsageError("expected encrypt or decrypt");
    std::cout << TCryptString::Crypt(action, ReadAllStdin(), ConfigKey()) << std::flush;
    return 0;
}

int Config(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    const std::string& sub = args[0];
    if (sub == "show") {
        RequireArgs(args, 2, 2);
        std::cout << ReadEncipheredText(args[1]) << std::flush;
        return 0;
    }
    if (sub == "get") {
        RequireArgs(args, 3, 3);
        const fs::path file = args[1];
        std::cout << GetConfigValue(args[2], Folder(file), file.filename().string()) << "\n";
        return 0;
    }
    if (sub == "set") {
        if (args.size() < 4) throw UsageError("expected FILE NAME VALUE [NAME VALUE ...]");
        const fs::path file = args[1];
        SaveConfigPairs(Args(args.begin() + 2, args.end()), Folder(file), file.filename().string());
        return 0;
    }
    if (sub == "seal") {
        RequireArgs(args, 2, 2);
        auto value = TryParseJson(ReadAllStdin());
        if (!value || !value->is_object()) throw Error("standard input is not one JSON object");
        WriteEncipheredText(args[1], JsonCompact(*value));
        return 0;
    }
    throw UsageError("unknown subcommand " + sub);
}

int Fingerprint(const Args& args) {
    RequireArgs(args, 1, 1);
    std::cout << FileFingerprint(args[0]) << "\n";
    return 0;
}

int MachineId(const Args& args) {
    RequireArgs(args, 0, 0);
    std::cout << GetMachineId() << "\n";
    return 0;
}

int Sandbox(const Args& args) {
    RequireArgs(args, 0, 0);
    std::cout << (IsSandboxMachine() ? "true" : "false") << "\n";
    return 0;
}

int Lang(const Args& args) {
    if (args.empty()) throw UsageError("missing subcommand");
    if (args[0] == "get") {
        RequireArgs(args, 1, 1);
        std::cout << TClientManager::GetLang() << "\n";
        return 0;
    }
    if (args[0] == "set") {
        RequireArgs(args, 2, 2);
        int64_t v = 0;
        if (!ParseInt64(args[1], v) || v < INT32_MIN || v > INT32_MAX) throw UsageError("not a whole number: " + args[1]);
        TClientManager::SetLang(static_cast<int>(v));
        return 0;
    }
    if (args[0] == "text") {
        RequireArgs(args, 2, 2);
        std::cout << LangText(args[1], LangTableFor(TClientManager::GetLang())) << "\n";
        return 0;
    }
    throw UsageError("unknown subcommand " + args[0]);
}

int Log(const Args& args) {
    RequireArgs(args, 2, 2);
    TCreateLog::GeraLOG(args[0], args[1]);
    return 0;
}

}  // namespace

void RegisterStoreCommands(CommandTable& table) {
    table["crypt"] = {"crypt encrypt|decrypt        (stdin to stdout)", Crypt};
    table["config"] = {"config show FILE\nconfig get FILE KEY\nconfig set FILE NAME VALUE [NAME VALUE ...]\n"
                       "config seal FILE             (one JSON object on stdin)",
                       Config};
    table["fingerprint"] = {"fingerprint FILE", Fingerprint};
    table["machine-id"] = {"machine-id", MachineId};
    table["sandbox"] = {"sandbox", Sandbox};
    table["lang"] = {"lang get\nlang set N\nlang text KEY", Lang};
    table["log"] = {"log MESSAGE EXTRA", Log};
}

}  // namespace vorn::tool
