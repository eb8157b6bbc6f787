#pragma once
// What the settings' buttons do, without a window: the restore of the main archive's backup, the
// reset of the applied updates, and the custom GRF archive applied and removed. Each one changes
// files an update run works on, so each takes the installation's run lock first (no update run of
// this launcher or of another program goes meanwhile; one that is going is said so) and runs as a
// job on a worker, for a backup's copy can take a gigabyte. Each answers with the notice the
// window shows.
#include <string>

namespace vorn::actions {

// A settings action's notice: its message key (empty: nothing to say) and its text in the
// player's language.
struct SettingsNotice {
    std::string key;
    std::string text;
    bool operator==(const SettingsNotice&) const = default;
};

class SettingsActions {
public:
    // Puts the backup in "backupGrf/" of `mainArchive` back with its records; "restored" only
    // when it was (a missing backup, a run going and a failed copy are said so, the failure
    // logged).
    static SettingsNotice restoreBackup(const std::string& mainArchive);
    // Deletes the applied-updates ledger (and an append cut short), so every update applies again.
    static SettingsNotice resetUpdateList();
    // Copies the custom archive at `position` of the "Custom GRF/" listing into the program folder
    // and records it; one at a time, and one must be chosen (-1: none).
    static SettingsNotice applyCustomArchive(int position);
    // Removes the applied custom archive and its record; nothing is said when none is applied.
    // The settings window's notice ends with "successfully" (`windowWording`), the panel's not.
    static SettingsNotice removeCustomArchive(bool windowWording);
};

}  // namespace vorn::actions
