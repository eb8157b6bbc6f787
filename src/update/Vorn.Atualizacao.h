#pragma once
// The update run: brings the installation up to the server's update list. It downloads the
// list, compares it with the applied-updates ledger "vorn/vorn.json", downloads and applies each
// pending update (GRF merge or ".vorn" unpack), records it, and checks again until nothing new is
// left or an update fails. It reports through three callbacks and has no window of its own.
#include <functional>
#include <memory>
#include <string>

namespace vorn {

struct TUpdateList {
    std::string List;  // JSON text
    int Count = 0;
};

struct TUpdateListLocal {
    std::string List;  // JSON text
};

// Appends {"id": id, "file": gfile} to the ledger "vorn/vorn.json" (rewritten indented by four
// blanks, CR LF line ends, in the 8-bit code page). False, with the file untouched, when the
// ledger is not a JSON array or anything fails.
bool RecordAppliedUpdate(int id, const std::string& gfile);

class TVornAtualizacao {
public:
    using TOnStatus = std::function<void(const std::string& AMessage, int AStatusCode)>;
    using TOnStatusFull = std::function<void(int ACountUpdate, int ACountCurrent)>;
    using TOnError = std::function<void(const std::string& AMessage, int AStatusCode)>;

    enum class RunState { Idle, Checking, UpToDate, Updating, Stopped };

    std::string UrlServidor;
    std::string KeyCript;     // handed over by the creator; the run does not use it
    std::string GrfMainName;  // the main GRF archive, relative to the program folder
    std::string Lang;         // language table file name, for example "eng.json"
    TOnStatus OnStatus;
    TOnStatusFull OnStatusFull;
    TOnError OnError;

    // Runs the whole check-and-update cycle. Raises when the ledger cannot be read, when an
    // element of the update list is not a JSON object, or when a language text is missing.
    void Start();
    // Downloads the update list; failures are reported through OnError (text 109), never raised.
    void BaixarListUpdate();

    // Where the run stands (the last state it entered).
    RunState State() const { return FState; }
    const TUpdateList& UpdateList() const { return FUpdateList; }

    // One run at a time per process: the creator takes the slot before it starts a run and
    // keeps it until the run has ended. Null when a run is going.
    class RunSlot;
    static std::unique_ptr<RunSlot> TryAcquireRunSlot();
    static bool IsRunGoing();

private:
    bool CheckOnce();      // one check; true when a pass should follow
    bool RunUpdatePass();  // false when the pass stopped on a failed entry
    bool DownloadAndApply(const std::string& gfile, const std::string& atype, const std::string& mainGrf, int id);
    bool ApplyUpdateFile(const std::string& gfile, const std::string& atype, const std::string& mainGrf);
    int LoadLocalLedger();
    bool IsUpdateApplied(int id) const;
    void ReportMergeProgress(int percent, const std::string& gfile);
    std::string Text(const std::string& key) const;
    void Status(const std::string& message, int code);
    void Error(const std::string& message, int code);

    TUpdateList FUpdateList;
    TUpdateListLocal FUpdateListLocal;
    int FEngine = 0;
    RunState FState = RunState::Idle;
    int FRecordedThisPass = 0;
};

class TVornAtualizacao::RunSlot {
public:
    ~RunSlot();
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;

private:
    friend class TVornAtualizacao;
    RunSlot() = default;
};

}  // namespace vorn
