#pragma once
// Client control and the small system operations the windows share. Class-level operations
// only; no state between calls.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Process.h"

namespace vorn {

// A 32-bit ARGB colour, alpha in the top byte.
using TAlphaColor = uint32_t;

class TClientManager {
public:
    // Starts the game client: FileName (relative names are taken from DefaultDir; a ".exe" runs
    // through wine when wine is on the PATH) with Params split at blanks into arguments, in
    // DefaultDir, never through a shell. On success the caller owns ProcessHandle, ProcessId is
    // set and "vorn/client.os" records the start (a write failure raises; the client keeps
    // running). False when it could not be started; the outputs are then left alone.
    static bool ExecuteClient(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                              int ShowCmd, platform::ChildProcess& ProcessHandle, uint32_t& ProcessId);
    // Waits without limit for the process and releases the handle; false at once for no process.
    static bool WaitForProcessExit(platform::ChildProcess& ProcessHandle);
    // Starts a program directly, or hands a document, folder or address to the desktop's opener.
    static bool ExecuteFile(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                            int ShowCmd);
    // Number of running processes (all users) with that executable name, ignoring ASCII case.
    static int CountProcessInstances(const std::string& ProcessName);
    static bool IsProcessRunning(const std::string& ExeFileName);
    // True when at least one process of that name was terminated.
    static bool KillProcessByName(const std::string& ProcessName);
    // True when "vorn/vorntools" has exactly the fingerprint "HASH_TOOLS" of the configuration.
    static bool IsVornToolsHash();
    // Removes the five client libraries from the program folder; one log entry on error.
    static void DeleteDlls();
    // Records "user"/"pass" in "vorn/start.json" and starts AHexName with the login arguments.
    static void OpenHex1rag1(const std::string& AHexName, const std::string& AUser, const std::string& APass);
    // Decodes standard Base64 into the file (replaced). Raises on bad text or a write failure.
    static void Base64ToDll(const std::string& Base64String, const std::string& OutputFilePath);

    // The machine identifier (equal to GetMachineId).
    static std::string GetUniqueID();
    // "#RRGGBB" -> FFRRGGBB, "AARRGGBB" kept, shorter texts padded with F on the left. Raises
    // ConvertError for a text that is not hexadecimal.
    static TAlphaColor StringToAlphaColor(const std::string& S);
    // Starts the system's DNS cache flush, without waiting; errors are ignored.
    static void FlushDNS();
    // Asks the desktop to open an address or file; the result is ignored.
    static void OpenURL(const std::string& AUrl);
    // "folderCp" of JSONFolder/tools.json; -1 without the file, a non-object or the key. Raises
    // ConvertError for a value that is not a whole number.
    static int GetJSONValueCP(const std::string& JSONFolder);
    // The program's version, "major.minor.patch.tweak".
    static std::string GetFileVersion();

    // The language setting of "vorn/lang/lang.ini" (0 English, 1 Brazilian Portuguese, 2 Spanish).
    static int GetLang();
    static void SetLang(int Index);

    // The "id" of the last element of a JSON array of entry objects (a JSON number or a string of
    // decimal digits); -1 when the text is not such an array, is empty, or the id is unreadable.
    static int GetLastIDFromJSON(const std::string& jsonString);
    // GetLastIDFromJSON(json1) > GetLastIDFromJSON(json2): only the last elements count.
    static bool IsLastIDGreaterThan(const std::string& json1, const std::string& json2);
    // The "url_fix" of the first fix of the list-fix list that the ledger file does not hold yet,
    // recording its id there at once; "" when none is left. Never raises.
    static std::string GetFirstMissingUrlAndUpdateIds(const std::string& MainJsonString,
                                                      const std::filesystem::path& IdJsonFile);
    // Writes OptionValue as the first numeric member of the JSON object file (or adds "option").
    static void JsonMotorExtract(const std::filesystem::path& FileName, int OptionValue);
};

}  // namespace vorn
