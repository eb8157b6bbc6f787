/*
 * Gives names to the text keys under which messages are stored in the language tables, so calling
 * code need not repeat bare numbers. Each constant is a pointer to a string literal, and the
 * lookups in Language.cpp take it as a std::string. The values are a contract with the JSON
 * tables: changing one here without the same change in every table makes its lookup miss. Renaming
 * a constant affects only the code that uses it.
 */
#pragma once
// The keys of the language tables ("vorn/lang/*.json"), named by what their texts say. Every
// text a player sees is looked up by one of these.
namespace vorn::store::msg {

// Keys are JSON member names, not positions, so they are quoted text and their order here has no
// effect.
constexpr const char* kSomethingWentWrong = "101";
constexpr const char* kConfigurationMissing = "102";
constexpr const char* kServerOffline = "103";
// 104 has no constant here. Gaps in the numbering are harmless, since each key is looked up by its
// own text.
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

// The texts of the windows themselves: labels, buttons, tooltips and the splash's steps, looked
// up with playerText() in the player's language at the moment they are shown.
constexpr const char* kSplashPreparing = "200";
// A new key from here on needs an entry in eng.json at least, because playerText() tries that
// table when the chosen one lacks the key. If neither has it, the player sees the bare number,
// here "201".
constexpr const char* kSplashAuthenticating = "201";
constexpr const char* kSplashLauncherVersion = "202";
constexpr const char* kSplashBackup = "203";
constexpr const char* kSplashListFix = "204";
constexpr const char* kSplashSecurityModule = "205";
constexpr const char* kSplashDnsFallback = "206";
constexpr const char* kSplashGiveUp = "207";
constexpr const char* kSplashStarting = "208";
constexpr const char* kSplashDownloading = "209";
constexpr const char* kSplashErrorPrefix = "210";
// These short answers carry no window's name, so a change to one of their texts shows wherever the
// key is used.
constexpr const char* kTryAgain = "211";
constexpr const char* kClose = "212";
constexpr const char* kYes = "213";
constexpr const char* kNo = "214";
constexpr const char* kOk = "215";
constexpr const char* kCancel = "216";
constexpr const char* kStatusPrefix = "220";
constexpr const char* kCheckForUpdatesTip = "221";
constexpr const char* kNewVersionTip = "222";
constexpr const char* kMinimizedToTray = "223";
constexpr const char* kCloseClientsFirst = "224";
constexpr const char* kBrowserNotStarted = "225";
constexpr const char* kBrowserStopped = "226";
constexpr const char* kUnknownError = "227";
constexpr const char* kLoginLabel = "228";
constexpr const char* kPasswordLabel = "229";
constexpr const char* kSaveLogin = "230";
constexpr const char* kShowLauncher = "231";
constexpr const char* kQuitLauncher = "232";
// The numbering jumps from 232 to 240, which leaves room to add keys to the group above without
// renumbering; existing numbers must stay, as the tables already use them.
constexpr const char* kSettingsTitle = "240";
constexpr const char* kBlackFloorTitle = "241";
constexpr const char* kBlackFloorHint = "242";
constexpr const char* kApply = "243";
constexpr const char* kRemove = "244";
constexpr const char* kOpenSetup = "245";
constexpr const char* kLanguageTitle = "246";
constexpr const char* kLanguageHint = "247";
constexpr const char* kRestoreTitle = "248";
constexpr const char* kRestoreHint = "249";
constexpr const char* kRestore = "250";
constexpr const char* kResetUpdateList = "251";
constexpr const char* kAskAdminFirst = "252";
constexpr const char* kDownloadFixFiles = "253";
constexpr const char* kDownloadFullGrf = "254";
constexpr const char* kDataMissing = "260";
constexpr const char* kDataRecommended = "261";
constexpr const char* kDataButton = "262";
constexpr const char* kFilesTitle = "263";
constexpr const char* kFilesButton = "264";
constexpr const char* kStopDownloadQuestion = "265";
constexpr const char* kDownloadProgress = "266";
constexpr const char* kExtractingFiles = "267";
constexpr const char* kDownloadPaused = "268";
constexpr const char* kDownloadFailed = "269";
constexpr const char* kNoDownloadAddress = "270";
constexpr const char* kPackageNotUnpacked = "271";
// A table that lacks this key still yields a message: playerText("272") falls back to the English
// text and, failing that, returns "272" without raising. languageText() called directly raises
// instead.
constexpr const char* kUpdateListNotSigned = "272";
constexpr const char* kUpdateListOlder = "273";
constexpr const char* kUpdateNotAsSigned = "274";
constexpr const char* kFixNotSigned = "275";

}  // namespace vorn::store::msg
