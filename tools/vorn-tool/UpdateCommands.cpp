// ".vorn" archives, the applied-updates ledger and a whole update run without windows.
#include <iostream>
#include <mutex>

#include "Commands.h"
#include "client/ClientManager.h"
#include "common/Error.h"
#include "common/Json.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/UiDispatcher.h"
#include "store/ConfiFile.h"
#include "store/Lang.h"
#include "update/Vorn.Atualizacao.h"
#include "update/Vorn.Compact.h"

namespace vorn::tool {

namespace {

int Pack(const Args& args) {
    RequireArgs(args, 2, 2);
    TCompact::PackFolder(args[1], args[0]);
    return 0;
}

int Unpack(const Args& args) {
    RequireArgs(args, 2, 2);
    return TCompact::ExtrairArquivosDeVORN(args[0], args[1]) ? 0 : 1;
}

int Ledger(const Args& args) {
    RequireArgs(args, 0, 0);
    const auto path = platform::DataFolder() / "vorn.json";
    if (!platform::FileExists(path)) return 0;
    const Json ledger = ParseJson(platform::ReadTextFile(path));
    if (!ledger.is_array()) throw Error("The applied-updates ledger is not a JSON array");
    for (const auto& entry : ledger) {
        if (entry.is_object() && entry.contains("id")) std::cout << JsonValueText(entry["id"]) << "\n";
    }
    return 0;
}

int Update(const Args& args) {
    if (args.empty()) throw UsageError("expected URL_BASE");
    TVornAtualizacao run;
    run.UrlServidor = args[0];
    std::string grf, lang;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--grf" && i + 1 < args.size()) grf = args[++i];
        else if (args[i] == "--lang" && i + 1 < args.size()) lang = args[++i];
        else throw UsageError("unknown argument " + args[i]);
    }
    if (grf.empty()) grf = GetConfigValue("GRF_NAME", platform::DataFolder());
    run.GrfMainName = grf.empty() ? "data.grf" : grf;
    run.Lang = lang.empty() ? LangTableFor(TClientManager::GetLang()) : lang;

    auto ui = std::make_shared<platform::LoopDispatcher>();
    platform::InstallUiDispatcher(ui);
    std::mutex printMutex;
    auto print = [&](const std::string& line) {
        std::lock_guard lock(printMutex);
        std::cout << line << std::endl;
    };
    run.OnStatus = [&](const std::string& msg, int code) { print("status " + std::to_string(code) + " " + msg); };
    run.OnStatusFull = [&](int count, int index) { print("entry " + std::to_string(index) + "/" + std::to_string(count)); };
    run.OnError = [&](const std::string& msg, int code) { print("error " + std::to_string(code) + " " + msg); };

    auto slot = TVornAtualizacao::TryAcquireRunSlot();
    try {
        ui->RunWorker([&] { run.Start(); });
    } catch (const std::exception& e) {
        std::cerr << "vorn-tool update: " << e.what() << "\n";
        return 1;
    }
    return run.State() == TVornAtualizacao::RunState::UpToDate ? 0 : 1;
}

}  // namespace

void RegisterUpdateCommands(CommandTable& table) {
    table["pack"] = {"pack ARCHIVE DIR", Pack};
    table["unpack"] = {"unpack ARCHIVE DIR", Unpack};
    table["ledger"] = {"ledger", Ledger};
    table["update"] = {"update URL_BASE [--grf NAME] [--lang FILE]", Update};
}

}  // namespace vorn::tool
