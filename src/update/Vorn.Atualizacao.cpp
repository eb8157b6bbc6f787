/*
 * Brings an installation up to date by alternating checks and passes until nothing is pending or
 * progress stops. Start calls CheckOnce, which fetches the server list and loads the ledger into
 * memory, then RunUpdatePass, which hands entries missing from that ledger to DownloadAndApply and
 * on to ApplyUpdateFile. Successes go to the ledger on disk, so the next check sees them, and
 * FRecordedThisPass tells Start whether another round can achieve anything. The steps share
 * FUpdateList, FUpdateListLocal and FEngine, so they depend on this order. A process-wide flag,
 * owned through RunSlot, marks a run as going.
 */
#include "update/Vorn.Atualizacao.h"

#include <atomic>
#include <climits>

#include "client/ClientManager.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/UiDispatcher.h"
#include "server/Download.h"
#include "server/HttpClient.h"
#include "store/ConfiFile.h"
#include "store/CreateLog.h"
#include "store/Lang.h"
#include "update/GrfLib.h"
#include "update/Vorn.Compact.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_runGoing{false};

// Ends an application after its failure was reported and logged; handled like any other error
// by the entry's own error handling.
class SilentAbort : public vorn::Error {
public:
    SilentAbort() : vorn::Error("Operation aborted") {}
};

fs::path LedgerPath() { return platform::DataFolder() / "vorn.json"; }

// Goes through the value's text and a 64-bit parse so that the int range can be tested before
// narrowing: 2147483648 is refused instead of wrapping to a negative id. `out` is untouched on
// failure.
bool ParseId(const Json& value, int& out) {
    int64_t v = 0;
    if (!ParseInt64(JsonValueText(value), v) || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

fs::file_time_type LastWrite(const fs::path& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    // An unreadable or absent file yields the default time, so a file missing both before and
    // after a merge compares as unchanged, while one created in between does not.
    return ec ? fs::file_time_type{} : t;
}

std::string Extension(const std::string& name) {
    auto dot = name.rfind('.');
    // The dot is part of the result: "a.b.vorn" gives ".vorn". Callers compare it
    // case-sensitively.
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Deletes a downloaded update file; a folder of that name is never removed.
void RemoveDownloaded(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is itself removed and the folder
    // stays. Errors end in `ec` and are ignored.
    if (!fs::is_directory(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

std::string FileNamePart(const std::string& path) {
    auto sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

bool RecordAppliedUpdate(int id, const std::string& gfile) {
    try {
        // Reads the ledger afresh from disk, because the copy in FUpdateListLocal dates from the
        // last check and lacks the records added since.
        Json ledger = ParseJson(platform::ReadTextFile(LedgerPath()));
        if (!ledger.is_array()) return false;
        Json entry = Json::object();
        entry["id"] = id;
        entry["file"] = gfile;
        ledger.push_back(std::move(entry));
        // The replace handler substitutes invalid UTF-8 in a file name; the default handler would
        // throw and the update would go unrecorded.
        std::string text = ledger.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
        std::string crlf;
        crlf.reserve(text.size() + text.size() / 8 + 2);
        // Line breaks inside JSON strings are escaped by dump, so the '\n' characters met here are
        // layout only and the values stay intact.
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        crlf += "\r\n";
        platform::WriteFileAtomic(LedgerPath(), platform::ToCodePage(crlf));
        return true;
    } catch (...) {
        return false;
    }
}

// The constructor is private, so a slot exists only after TryAcquireRunSlot has set the flag;
// destroying it can therefore clear the flag without a check.
TVornAtualizacao::RunSlot::~RunSlot() { g_runGoing = false; }

std::unique_ptr<TVornAtualizacao::RunSlot> TVornAtualizacao::TryAcquireRunSlot() {
    bool expected = false;
    // Test and set are one atomic step, so of two threads asking at once only one gets the slot.
    // Asking IsRunGoing first and then setting the flag would not give that guarantee.
    if (!g_runGoing.compare_exchange_strong(expected, true)) return nullptr;
    return std::unique_ptr<RunSlot>(new RunSlot());
}

bool TVornAtualizacao::IsRunGoing() { return g_runGoing; }

std::string TVornAtualizacao::Text(const std::string& key) const { return LangText(key, Lang); }

void TVornAtualizacao::Status(const std::string& message, int code) {
    if (OnStatus) OnStatus(message, code);
}

// Inside the class this name hides the exception type, which is why throwing code here spells out
// vorn::Error.
void TVornAtualizacao::Error(const std::string& message, int code) {
    if (OnError) OnError(message, code);
}

void TVornAtualizacao::BaixarListUpdate() {
    long status = 0;
    try {
        http::Request req;
        req.url = UrlServidor + "/updatelist";
        req.headers = {{"Accept", "*/*"}, {"Accept-Encoding", "gzip, deflate"}};
        std::string body;
        status = http::Fetch(req, body).status;
        if (status != 200) {
            Error(Text("109"), static_cast<int>(status));
            return;
        }
        Json list = ParseJson(body);
        if (!list.is_array()) throw InvalidTypeError("The update list is not a JSON array");
        // Assigned only after the reply has proved to be an array, so a failed download leaves the
        // previous list in place and CheckOnce goes on comparing with that.
        FUpdateList.List = JsonCompact(list);
        FUpdateList.Count = static_cast<int>(list.size());
    } catch (...) {
        // The code is 0 when the request itself raised, and 200 when the reply arrived but its
        // body was unusable.
        Error(Text("109"), static_cast<int>(status));
    }
}

int TVornAtualizacao::LoadLocalLedger() {
    // An object is accepted as well, but IsUpdateApplied finds no id in it and RecordAppliedUpdate
    // refuses it, so nothing gets recorded and Start stops after one pass at most.
    const Json ledger = ParseJson(platform::ReadTextFile(LedgerPath()));
    if (!ledger.is_array() && !ledger.is_object())
        throw InvalidTypeError("The applied-updates ledger is not a JSON array");
    FUpdateListLocal.List = JsonCompact(ledger);
    return static_cast<int>(ledger.size());
}

// Answers from the copy loaded by CheckOnce, not from disk; records made during a pass show only
// after the next check. Malformed elements are skipped, so one bad record does not hide the
// others.
bool TVornAtualizacao::IsUpdateApplied(int id) const {
    auto ledger = TryParseJson(FUpdateListLocal.List);
    if (!ledger || !ledger->is_array()) return false;
    for (const auto& element : *ledger) {
        if (!element.is_object()) continue;
        auto it = element.find("id");
        int value = 0;
        if (it != element.end() && ParseId(*it, value) && value == id) return true;
    }
    return false;
}

void TVornAtualizacao::Start() {
    for (;;) {
        if (!CheckOnce()) return;
        // Must be reset before each pass, or the successes of an earlier pass would hide one that
        // recorded nothing and the loop could go on forever.
        FRecordedThisPass = 0;
        if (!RunUpdatePass()) {
            FState = RunState::Stopped;
            return;
        }
        if (FRecordedThisPass == 0) {
            // Nothing of this pass could be recorded, so the next check would find the same
            // missing update and passes would follow one another without end.
            FState = RunState::Stopped;
            return;
        }
    }
}

bool TVornAtualizacao::CheckOnce() {
    FState = RunState::Checking;
    Status(Text("115"), 10);
    BaixarListUpdate();
    // A first run has no ledger yet; the empty array gives LoadLocalLedger something to parse and
    // RecordAppliedUpdate something to append to.
    if (!platform::FileExists(LedgerPath())) platform::WriteFileAtomic(LedgerPath(), "[]");
    LoadLocalLedger();
    if (TClientManager::IsLastIDGreaterThan(FUpdateList.List, FUpdateListLocal.List)) {
        FState = RunState::Updating;
        Status(Text("116"), 50);
        return true;
    }
    FState = RunState::UpToDate;
    Status(Text("117"), 100);
    return false;
}

bool TVornAtualizacao::RunUpdatePass() {
    auto list = TryParseJson(FUpdateList.List);
    // An unusable list is not a failed entry, so the answer is true; with nothing recorded, Start
    // still stops.
    if (!list || !list->is_array()) return true;
    const int count = static_cast<int>(list->size());
    std::string lastUnrecorded;
    for (int i = 0; i < count; ++i) {
        // The index is zero-based and sent before the entry is handled: three entries report
        // (3,0), (3,1), (3,2).
        if (OnStatusFull) OnStatusFull(count, i);
        const Json& entry = (*list)[static_cast<size_t>(i)];
        if (!entry.is_object()) throw InvalidTypeError("An element of the update list is not a JSON object");
        int id = 0;
        auto idIt = entry.find("id");
        if (idIt == entry.end() || !ParseId(*idIt, id)) throw vorn::Error("An element of the update list has no valid \"id\"");
        auto text = [&](const char* name) {
            auto it = entry.find(name);
            return it == entry.end() ? std::string() : JsonValueText(*it);
        };
        const std::string gfile = text("gfile");
        const std::string atype = text("atype");
        std::string mainGrf = text("mainGrf");
        int engine = 0;
        auto engineIt = entry.find("engine");
        // A missing or invalid engine counts as 0, which selects MergeGrf5 in ApplyUpdateFile.
        FEngine = (engineIt != entry.end() && ParseId(*engineIt, engine)) ? engine : 0;
        if (mainGrf.empty()) mainGrf = GrfMainName;

        const int before = FRecordedThisPass;
        // The first failed entry ends the pass, but updates recorded before it stay in the ledger
        // and are not repeated by a later run.
        if (!IsUpdateApplied(id) && !DownloadAndApply(gfile, atype, mainGrf, id)) return false;
        // Entries that were already applied land here too, since they add no record either.
        if (FRecordedThisPass == before) lastUnrecorded = gfile;
        platform::Delay(100);
    }
    if (FRecordedThisPass == 0) Error(Text("112") + " - (" + lastUnrecorded + ") - [Cod. 16]", 0);
    return true;
}

// False stops the whole pass. True means only that the entry did not fail: an update that was not
// applied, or whose record could not be written, also returns true and stays pending for the next
// check.
bool TVornAtualizacao::DownloadAndApply(const std::string& gfile, const std::string& atype, const std::string& mainGrf,
                                        int id) {
    // The update's file must stay inside the program folder.
    const fs::path relative = platform::FromBackslashName(gfile);
    if (!platform::IsContainedRelativePath(relative)) {
        Error(Text("112") + " - (" + gfile + ") - [Cod. 16]", 0);
        return false;
    }
    const fs::path local = platform::ProgramFolder() / relative;
    const fs::path mainPath = platform::ProgramFolder() / platform::FromBackslashName(mainGrf);

    Status(Text("110") + " (" + gfile + ")", 90);
    bool ok = false;
    std::string raised;
    bool failed = false;
    {
        // The inner block destroys the downloader before the outcome is reported and the leftover
        // file removed.
        TDownloader downloader;
        downloader.OnError = [this](TDownloader&, const std::string& msg) { Error(msg, 1); };
        downloader.OnProgress = [this](TDownloader&, int status, const std::string& fileName, const std::string& size) {
            Status(Text("110") + " " + FileNamePart(fileName) + " - " + size + " (" + std::to_string(status) + "%)", status);
        };
        try {
            fs::create_directories(local.parent_path());  // a gfile may name folders of its own
            if (downloader.DownloadFile(UrlServidor + "/update/" + gfile, local.string(), "")) {
                if (!platform::FileExists(local)) {
                    Error(Text("111") + " (" + gfile + ")", 1);
                } else {
                    // Taken before the merge, because a "grf" update is judged by whether the main
                    // archive's write time moves, even when the merge reports success.
                    const auto before = LastWrite(mainPath);
                    if (atype == "grf") Status(Text("135") + " " + gfile, 90);
                    if (atype == "folder") Status(Text("136") + " " + gfile, 90);
                    const bool applied = ApplyUpdateFile(gfile, atype, mainGrf);
                    bool unchanged = false;
                    if (applied && platform::FileExists(local)) {
                        if (atype == "grf" && LastWrite(mainPath) == before) {
                            unchanged = true;
                            RemoveDownloaded(local);
                            Error(Text("112") + " - (" + gfile + ") - [Cod. 15]", 0);
                        } else {
                            // Only a record that reached the disk counts as progress.
                            if (RecordAppliedUpdate(id, gfile)) ++FRecordedThisPass;
                            // A folder update in an installation without the main archive
                            // has no archive to fingerprint: the record is left as it is.
                            if (mainGrf == GrfMainName && platform::FileExists(mainPath))
                                SaveConfigPairs({BaseNameWithoutExtension(mainGrf), FileFingerprint(mainPath)},
                                                platform::DataFolder(), "vorn.system");
                        }
                    }
                    if (!unchanged) {
                        RemoveDownloaded(local);
                        ok = true;
                    }
                }
            }
        } catch (const std::exception& e) {
            failed = true;
            raised = e.what();
        }
    }
    // Also follows the more specific messages: an unchanged archive reports code 15 and then 16.
    if (!ok) Error(Text("112") + " - (" + gfile + ") - [Cod. 16]", 0);
    if (failed) {
        TCreateLog::GeraLOG(Text("113") + " - " + raised, "file: " + gfile);
        Error(Text("113") + ": (" + gfile + ")", 0);
        // An exception skips the removal in the block above, so a partial or unapplied download is
        // cleared here.
        RemoveDownloaded(local);
        return false;
    }
    return ok;
}

bool TVornAtualizacao::ApplyUpdateFile(const std::string& gfile, const std::string& atype, const std::string& mainGrf) {
    SetMergeProgressHook([this](int percent, const std::string& name) { ReportMergeProgress(percent, name); });
    const std::string type = TrimControl(atype);
    bool result = false;
    try {
        // Another engine number, such as 2, or an unknown type falls through with false: no error
        // is raised and nothing is recorded.
        if (FEngine == 0 || FEngine == 1) {
            if (type == "grf") {
                const bool merged = FEngine == 0 ? TGrfLib::MergeGrf5(gfile, mainGrf) : TGrfLib::MergeGrf(gfile, mainGrf);
                if (!merged) throw vorn::Error(FEngine == 0 ? "500" : "501");
                result = true;
            } else if (type == "folder") {
                if (Extension(gfile) != ".vorn") {
                    // Without the ".vorn" ending there is nothing to unpack, so the download alone
                    // counts as applied.
                    result = true;
                } else {
                    const fs::path archive = platform::ProgramFolder() / platform::FromBackslashName(gfile);
                    result = TCompact::ExtrairArquivosDeVORN(archive.string(), platform::ProgramFolder().string());
                }
            }
        }
    } catch (const std::exception& e) {
        TCreateLog::GeraLOG(Text("118"), std::string(e.what()) + " - " + gfile);
        Error(Text("113") + ": (" + gfile + ")", 0);
        // The cause is already logged and reported, so the caller receives a neutral exception
        // that still takes its failure path and ends the pass.
        throw SilentAbort();
    }
    return result;
}

void TVornAtualizacao::ReportMergeProgress(int percent, const std::string& gfile) {
    // The percentage goes out twice, in the text and as the status code, so a listener can drive a
    // bar without parsing the message.
    Status(Text("135") + " " + gfile + " " + std::to_string(percent) + "%", percent);
}

}  // namespace vorn
