/*
 * Starts, finds and ends programs, hands addresses to the desktop, and reads or updates small JSON
 * and configuration files. The methods share no fields; what must outlast a call is written to a
 * file. Program starts build their argument vector with Resolve, SplitAtBlanks and CommandFor,
 * then go through platform::StartProcess when the caller needs a process handle and through
 * platform::Commands() otherwise. Lookups by process name all pass through ForEachNamed. Failure
 * is reported differently from method to method, as a false, -1 or empty result or as an
 * exception, so check the one you call.
 */
#include "client/ClientManager.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <exception>
#include <set>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "BuildConfig.h"
#include "platform/CodePage.h"
#include "platform/CommandRunner.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/ConfiFile.h"
#include "store/CreateLog.h"
#include "store/Lang.h"

namespace vorn {

int TClientManager::GetLang() { return ReadLangSetting(); }

void TClientManager::SetLang(int Index) { WriteLangSetting(Index); }

// Takes the id of the last element by position, not the highest: ids 9 then 4 give 4. Every
// failure gives -1, which a stored id of -1 would give too.
int TClientManager::GetLastIDFromJSON(const std::string& jsonString) {
    try {
        auto parsed = TryParseJson(jsonString);
        if (!parsed || !parsed->is_array() || parsed->empty()) return -1;
        const Json& last = parsed->back();
        if (!last.is_object()) return -1;
        auto it = last.find("id");
        if (it == last.end()) return -1;
        int64_t id = 0;
        if (!ParseInt64(JsonValueText(*it), id) || id < INT_MIN || id > INT_MAX) return -1;
        return static_cast<int>(id);
    } catch (...) {
        return -1;
    }
}

// An unreadable list counts as -1: a first list ending in id 0 is greater than an unreadable
// second one, while two unreadable lists compare as equal and give false.
bool TClientManager::IsLastIDGreaterThan(const std::string& json1, const std::string& json2) {
    return GetLastIDFromJSON(json1) > GetLastIDFromJSON(json2);
}

// Finds the first entry whose id is not in the ledger file, records that id and returns the
// entry's "url_fix". With ids 1, 2, 3 and the ledger [1,3] it returns the address of 2 and writes
// [1,3,2]. One call handles one entry, so a caller repeats it until the result is empty. An empty
// result can also mean unreadable input.
std::string TClientManager::GetFirstMissingUrlAndUpdateIds(const std::string& MainJsonString,
                                                           const std::filesystem::path& IdJsonFile) {
    std::string result;
    try {
        const auto list = TryParseJson(MainJsonString);
        if (!list || !list->is_array()) return result;
        Json ledger = Json::array();
        if (platform::FileExists(IdJsonFile)) {
            ledger = ParseJson(platform::ReadTextFile(IdJsonFile));
            if (!ledger.is_array()) return result;
        }
        std::set<int64_t> known;
        for (const auto& v : ledger)
            if (v.is_number_integer()) known.insert(v.get<int64_t>());
        for (const auto& entry : *list) {
            // A malformed entry ends the whole search; entries after it are not looked at.
            if (!entry.is_object()) return result;
            auto idIt = entry.find("id");
            // Entries with no id, or a null one, share the id -1, so once one of them is recorded
            // the others count as known.
            int64_t id = -1;
            if (idIt != entry.end() && !idIt->is_null()) {
                if (!ParseInt64(JsonValueText(*idIt), id)) return result;
            }
            if (known.count(id)) continue;
            // Read before the ledger changes: an entry without "url_fix" raises here and is not
            // recorded. If the write below fails instead, the address is still returned, and the
            // entry comes up again on the next call.
            result = JsonValueText(entry.at("url_fix"));
            ledger.push_back(id);
            platform::WriteFileAtomic(IdJsonFile, platform::ToCodePage(JsonCompactAscii(ledger) + "\r\n"));
            return result;
        }
    } catch (...) {
    }
    return result;
}

// Stores OptionValue in a JSON file, creating the file when it is absent. Errors are raised to the
// caller here, not swallowed.
void TClientManager::JsonMotorExtract(const std::filesystem::path& FileName, int OptionValue) {
    Json obj = Json::object();
    if (platform::FileExists(FileName)) {
        obj = ParseJson(platform::ReadTextFile(FileName));
        if (!obj.is_object() || obj.empty())
            throw InvalidTypeError("\"" + FileName.filename().string() + "\" must hold a JSON object with at least one member");
        auto first = obj.begin();
        // The number is replaced under whatever name the first member has: {"engine":1} with 3
        // becomes {"engine":3}. If the first member is not a number, as in {"name":"x"}, "option"
        // is set beside it.
        if (first.value().is_number()) first.value() = OptionValue;
        else obj["option"] = OptionValue;
    } else {
        obj["option"] = OptionValue;
    }
    platform::WriteFileAtomic(FileName, JsonCompactAscii(obj));
}

}  // namespace vorn

// ---- starting and watching programs ----------------------------------------------------------

namespace vorn {

namespace {

namespace fs = std::filesystem;

const char* const kClientLibraries[] = {"Resources.cps.dll", "Resources.lzma.dll", "msvcr100.dll", "msvcp100.dll",
                                        "sk4d.dll"};

// Runs of blanks give no empty parts. Quotes have no special meaning, so a quoted text with a
// blank inside is split as well.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == ' ') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// An absolute name ignores defaultDir; a relative one stays relative when defaultDir is empty.
fs::path Resolve(const std::string& fileName, const std::string& defaultDir) {
    fs::path p = fileName;
    if (p.is_relative() && !defaultDir.empty()) p = fs::path(defaultDir) / p;
    return p;
}

// The argument vector that runs `program` with `args`: a Windows ".exe" goes through wine when
// wine is installed.
std::vector<std::string> CommandFor(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (EndsWith(AsciiLower(program.filename().string()), ".exe")) {
        const fs::path wine = platform::FindOnPath("wine");
        if (!wine.empty()) argv.push_back(wine.string());
    }
    argv.push_back(program.string());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool IsWebAddress(const std::string& text) {
    const auto colon = text.find("://");
    return colon != std::string::npos && colon > 0 &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
}

bool IsProgram(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    // A Windows program needs no execute permission, since CommandFor can give it to wine as an
    // argument.
    if (EndsWith(AsciiLower(path.filename().string()), ".exe")) return true;
    return ::access(path.c_str(), X_OK) == 0;
}

// Calls match for each process that bears the name, ignoring ASCII case, and returns how many it
// was called for. A match that returns false ends the walk, and that process is counted too.
template <typename Match>
int ForEachNamed(const std::string& name, Match&& match) {
    int count = 0;
    for (const auto& p : platform::ListProcesses()) {
        for (const auto& n : p.names) {
            if (EqualsIgnoreAsciiCase(n, name)) {
                ++count;
                if (!match(p)) return count;
                // A process can be listed under several names; leaving the inner loop counts it
                // once.
                break;
            }
        }
    }
    return count;
}

std::string LocalTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // std::tm stops at whole seconds, so the milliseconds come from the same instant: 1234 ms
    // since the epoch leaves 234.
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

}  // namespace

// Starts a program detached and gives the caller a handle for WaitForProcessExit. On false,
// ProcessHandle and ProcessId keep their old values.
bool TClientManager::ExecuteClient(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                                   int /*ShowCmd: windows are the desktop's business on Linux*/,
                                   platform::ChildProcess& ProcessHandle, uint32_t& ProcessId) {
    if (FileName.empty()) return false;
    platform::StartOptions options;
    options.argv = CommandFor(Resolve(FileName, DefaultDir), SplitAtBlanks(Params));
    options.workingFolder = DefaultDir;
    options.detached = true;
    auto pid = platform::StartProcess(options);
    if (!pid) return false;
    ProcessHandle = platform::ChildProcess(*pid);
    ProcessId = static_cast<uint32_t>(*pid);
    // Written only once the program has started, so a failed start leaves the earlier record in
    // place.
    SaveConfigPairs({"PID", std::to_string(*pid), "DateTime", LocalTimestamp()}, platform::DataFolder(), "client.os");
    return true;
}

bool TClientManager::WaitForProcessExit(platform::ChildProcess& ProcessHandle) { return ProcessHandle.Wait(); }

bool TClientManager::ExecuteFile(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                                 int /*ShowCmd*/) {
    if (FileName.empty()) return false;
    // Addresses are sorted out first, since Resolve would take one for a relative path. After that
    // a program is run with Params, another existing file is opened by the desktop without them,
    // and a missing file gives false.
    if (!IsWebAddress(FileName)) {
        const fs::path path = Resolve(FileName, DefaultDir);
        if (IsProgram(path)) return platform::Commands().Start(CommandFor(path, SplitAtBlanks(Params)), DefaultDir);
        std::error_code ec;
        if (!fs::exists(path, ec)) return false;
        return platform::Commands().Start({"xdg-open", path.string()}, DefaultDir);
    }
    return platform::Commands().Start({"xdg-open", FileName}, DefaultDir);
}

// Does not look at the scheme, and xdg-open also opens local files; a caller that takes addresses
// from outside has to check them first, as HandleOpenBrowser does.
void TClientManager::OpenURL(const std::string& AUrl) {
    if (AUrl.empty()) return;
    platform::Commands().Start({"xdg-open", AUrl});
}

int TClientManager::CountProcessInstances(const std::string& ProcessName) {
    return ForEachNamed(ProcessName, [](const platform::ProcessInfo&) { return true; });
}

bool TClientManager::IsProcessRunning(const std::string& ExeFileName) {
    // Processes are compared by bare name, so a folder in front is dropped. The callback stops at
    // the first hit, which is enough for a yes or no.
    const std::string name = fs::path(ExeFileName).filename().string();
    return ForEachNamed(name, [](const platform::ProcessInfo&) { return false; }) > 0;
}

// Goes on through all matches, even after a failed kill; true means at least one was ended.
bool TClientManager::KillProcessByName(const std::string& ProcessName) {
    bool any = false;
    ForEachNamed(ProcessName, [&](const platform::ProcessInfo& p) {
        if (platform::KillProcess(p.pid)) any = true;
        return true;
    });
    return any;
}

bool TClientManager::IsVornToolsHash() {
    const std::string expected = GetConfigValue("HASH_TOOLS", platform::DataFolder());
    const fs::path tools = platform::DataFolder() / "vorntools";
    // A missing file counts as an empty fingerprint, so it does not match a configured hash. The
    // comparison is exact, letter case included.
    const std::string actual = platform::FileExists(tools) ? FileFingerprint(tools) : std::string();
    return expected == actual;
}

void TClientManager::DeleteDlls() {
    try {
        for (const char* name : kClientLibraries) {
            const fs::path path = platform::ProgramFolder() / name;
            // This form of exists can throw. That ends the loop and reaches the log, whereas a
            // failed remove just moves on to the next name.
            if (fs::exists(path)) {
                std::error_code ec;
                fs::remove(path, ec);  // a failed delete is ignored
            }
        }
    } catch (const std::exception& e) {
        TCreateLog::GeraLOG(std::string("Error :") + e.what(), "Falha na tentativa de excluir as dlls");
    }
}

void TClientManager::OpenHex1rag1(const std::string& AHexName, const std::string& AUser, const std::string& APass) {
    // A failure to save is kept until the end, so the program is started anyway and the caller
    // still learns of the error.
    std::exception_ptr failure;
    try {
        SaveConfigPairs({"user", AUser, "pass", APass}, platform::DataFolder(), "start.json");
    } catch (...) {
        failure = std::current_exception();
    }
    const fs::path program = Resolve(AHexName, platform::ProgramFolder().string());
    // With user "ana" and password "x1" the arguments are "-t:x1", "ana" and "-1rag1".
    platform::Commands().Start(CommandFor(program, SplitAtBlanks("-t:" + APass + " " + AUser + " -1rag1")),
                               platform::ProgramFolder());
    if (failure) std::rethrow_exception(failure);
}

void TClientManager::Base64ToDll(const std::string& Base64String, const std::string& OutputFilePath) {
    // Room for three bytes per four characters and one group to spare: 8 characters reserve 9
    // bytes and decode to at most 6. The real length is set after decoding.
    std::string out((Base64String.size() / 4 + 1) * 3, '\0');
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    int len = 0, tail = 0;
    const int rc = EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                    reinterpret_cast<const unsigned char*>(Base64String.data()),
                                    static_cast<int>(Base64String.size()));
    // The final step reports an incomplete last group, which the update step alone does not; it is
    // skipped once decoding has failed. The context is freed before either error is raised.
    const int fin = rc < 0 ? -1 : EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail);
    EVP_ENCODE_CTX_free(ctx);
    if (rc < 0 || fin < 0) throw ConvertError("The text is not valid Base64");
    out.resize(static_cast<size_t>(len + tail));
    platform::WriteFileAtomic(OutputFilePath, out);
}

std::string TClientManager::GetUniqueID() { return GetMachineId(); }

// Puts an opaque alpha in front of the digits and keeps the low 32 bits. "#00FF80" becomes
// FF00FF80. With eight digits, "8000FF80" becomes FF8000FF80, and the cut leaves 8000FF80, so an
// alpha given by the caller wins.
TAlphaColor TClientManager::StringToAlphaColor(const std::string& S) {
    std::string text = TrimControl(S);
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    const std::string full = "$FF" + text;
    const std::string digits = full.substr(1);
    uint64_t value = 0;
    // Sixteen hex digits fill the 64-bit value exactly; more would push the upper ones out
    // unnoticed.
    if (digits.size() > 16 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw ConvertError("'" + full + "' is not a valid integer value");
    for (char c : digits) {
        const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    return static_cast<TAlphaColor>(value & 0xFFFFFFFFu);
}

// Best effort: if the command cannot be started, the caller is not told.
void TClientManager::FlushDNS() {
    try {
        platform::Commands().Start({"resolvectl", "flush-caches"});
    } catch (...) {
    }
}

// A missing file, a text that is not a JSON object, or an absent "folderCp" gives -1. A value that
// is present but is not a whole number in int range raises instead.
int TClientManager::GetJSONValueCP(const std::string& JSONFolder) {
    const fs::path file = fs::path(JSONFolder) / "tools.json";
    if (!platform::FileExists(file)) return -1;
    auto parsed = TryParseJson(platform::ReadTextFile(file));
    if (!parsed || !parsed->is_object()) return -1;
    auto it = parsed->find("folderCp");
    if (it == parsed->end()) return -1;
    const std::string text = JsonValueText(*it);
    int64_t value = 0;
    if (!ParseInt64(text, value) || value < INT_MIN || value > INT_MAX)
        throw ConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int>(value);
}

std::string TClientManager::GetFileVersion() {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%d.%d.%d.%d", VORN_BUILD_VERSION_MAJOR, VORN_BUILD_VERSION_MINOR,
                  VORN_BUILD_VERSION_PATCH, VORN_BUILD_VERSION_TWEAK);
    return buf;
}

}  // namespace vorn
