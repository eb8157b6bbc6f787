#pragma once
// The backup of the main GRF archive in "backupGrf/" beside the program, with the two records
// that describe it: the GRF fingerprint record "vorn/vorn.system" and the applied-updates ledger
// "vorn/vorn.json", as they were when the backup was made (a record the installation did not
// have is absent from the backup, and restoring removes it).
//
// A backup is complete when its archive is a whole GRF archive that matches the fingerprint its
// own copy of "vorn.system" records (when it has one): the records are copied first, the archive
// last, through a temporary file renamed into place, so a backup cut short, or one taken of an
// archive a killed merge had left half changed, is never used and is made again at the next start.
//
// A restore keeps a journal ("vorn/restore.journal") from its first copy to its last: a restore
// cut short is finished at the next start, so the archive and its records always belong together.
#include <filesystem>
#include <string>

#include "common/Result.h"

namespace vorn::game {

class GrfBackup {
public:
    // program folder/backupGrf
    static std::filesystem::path folder();

    // True when the backup of `grfName` holds a whole archive that its records describe.
    static bool isComplete(const std::string& grfName);

    // True when a backup should be made now: it is not complete and the disk has more free
    // bytes than the archive's size (without the archive: always, for the records).
    static bool isNeeded(const std::string& grfName);
    // True when the archive is the one its record describes (or there is no record, or no
    // archive): only such an archive is worth a backup, which would otherwise never be complete
    // and be made again at every start.
    static bool describesArchive(const std::string& grfName);
    // Makes the backup of program folder + grfName (without the archive, only the records).
    // Failures leave no backup that looks complete; they raise IoError.
    static void make(const std::string& grfName);

    enum class Restore { Restored, NoBackup };
    // Puts the backup's archive and records back. Nothing is touched unless the backup is
    // complete. The caller holds the installation's run lock, so no update run works on the
    // archive or the ledger meanwhile. Refused, with the reason, when a copy failed.
    static Result<Restore> restore(const std::string& grfName);
    // Finishes a restore that was cut short (its journal remains); nothing when none was. The
    // caller holds the run lock. Never raises.
    static void finishInterruptedRestore();
};

}  // namespace vorn::game
