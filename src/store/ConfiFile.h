#pragma once
// The enciphered JSON object files of the data folder, plain JSON lookups, file fingerprints,
// the sandbox test and the small file and machine operations that other units share.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorn {

namespace fs = std::filesystem;

// The value of member `key` of the enciphered file folder/file ("config.json" when file is
// empty), as text. Empty when the file is missing, its text is not JSON or the member is absent.
// Raises ConvertError for a damaged file and InvalidTypeError when the JSON is not an object.
std::string GetConfigValue(const std::string& key, const fs::path& folder, const std::string& file = {});

// Replaces folder/file ("config.json" when empty) with an enciphered object of the name/value
// pairs, in order. An odd count raises "Número ímpar de elementos em AData" and writes nothing.
void SaveConfigPairs(const std::vector<std::string>& pairs, const fs::path& folder, const std::string& file = {});

// Writes `objectText` (the compact text of one JSON object) enciphered to `path`.
void WriteEncipheredText(const fs::path& path, const std::string& objectText);
// The deciphered text of an enciphered file (raises IoError when it cannot be read).
std::string ReadEncipheredText(const fs::path& path);

// The member `name` of the plain JSON object file folder/file ("config.json" when empty), as
// text. Raises for a missing file, invalid JSON, a non-object, and a missing member
// ("Chave \"NAME\" não encontrada no arquivo JSON").
std::string GetJsonFileValue(const std::string& name, const fs::path& folder, const std::string& file = {});

// 96 upper-case hexadecimal digits: MD5 of three 1024-byte samples of the file (start, middle,
// end) read through one reused buffer. Raises IoError when the file cannot be opened.
std::string FileFingerprint(const fs::path& path);

// True when vorn/vorn.sandbox carries the fingerprint "HASH_SANDBOX" of the configuration and
// lists this machine's identifier as the first member of one of its objects.
bool IsSandboxMachine();

// Bytes free for the user on the program folder's file system; 0 when unknown.
uint64_t GetFreeDiskSpace();

// Copies each existing file of `files` into `folder` (created when missing), replacing files
// there. Copy failures are ignored.
void CopyFilesToFolder(const std::vector<fs::path>& files, const fs::path& folder);
// Copies folder/<file name> back over each path of `files` when it exists. Failures are ignored.
void RestoreFilesFromFolder(const std::vector<fs::path>& files, const fs::path& folder);

// Unpacks every entry of the zip archive into `folder` and deletes the archive. An entry whose
// name is absolute, climbs out of `folder` or is a symbolic link ends the extraction. Returns
// true when every entry was written; on failure the archive is deleted all the same and entries
// written before the failure stay.
bool ExtractZipAndDelete(const fs::path& zipFile, const fs::path& folder);

// Deletes every file directly in `folder` whose name without extension equals `baseName`
// ignoring letter case. Failures are ignored.
void DeleteFilesByBaseName(const fs::path& folder, const std::string& baseName);

// The extension (with its ".") of the first file directly in `folder` whose name without
// extension equals `baseName` ignoring letter case; empty when there is none.
std::string FindExtensionByBaseName(const fs::path& folder, const std::string& baseName);

// 20 lower-case hexadecimal characters: HMAC-SHA-512 keyed with the processor name over the
// volume serial text.
std::string GetMachineId();
std::string GetVolumeSerialText();
std::string GetProcessorName();

// The name without its extension (from the last "."), as the launcher's base-name rules use it.
std::string BaseNameWithoutExtension(const std::string& fileName);

}  // namespace vorn
