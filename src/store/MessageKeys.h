#pragma once
// The keys of the language tables ("vorn/lang/*.json"), named by what their texts say. Every
// text a player sees is looked up by one of these.
namespace vorn::store::msg {

constexpr const char* kSomethingWentWrong = "101";
constexpr const char* kConfigurationMissing = "102";
constexpr const char* kServerOffline = "103";
constexpr const char* kGameFilesModified = "105";
constexpr const char* kLauncherUpdateRequired = "106";
constexpr const char* kProtectionNotVerified = "107";
constexpr const char* kGameAlreadyRunning = "108";
constexpr const char* kUpdateListFailed = "109";
constexpr const char* kDownloadingUpdate = "110";
constexpr const char* kUpdateFileMissing = "111";
constexpr const char* kUpdateFailed = "112";
constexpr const char* kErrorInstallingUpdate = "113";
constexpr const char* kCheckingForUpdates = "115";
constexpr const char* kInstallingUpdates = "116";
constexpr const char* kUpToDate = "117";
constexpr const char* kErrorApplyingUpdate = "118";
constexpr const char* kCustomArchiveAlreadyApplied = "120";
constexpr const char* kSelectCustomArchive = "121";
constexpr const char* kCustomArchiveApplied = "122";
constexpr const char* kResetUpdateListQuestion = "123";
constexpr const char* kUpdateListReset = "124";
constexpr const char* kCustomArchiveRemoved = "126";
constexpr const char* kSuccessfully = "127";
constexpr const char* kUpdateListResetFailed = "128";
constexpr const char* kRestoreQuestion = "132";
constexpr const char* kRestored = "133";
constexpr const char* kRestoreFailed = "134";
constexpr const char* kMergingUpdate = "135";
constexpr const char* kUnpackingUpdate = "136";
constexpr const char* kCloseQuestion = "137";
constexpr const char* kAnotherRunGoing = "138";
constexpr const char* kLedgerNotSaved = "139";
constexpr const char* kLedgerSetAside = "140";
constexpr const char* kNoBackup = "141";

}  // namespace vorn::store::msg
