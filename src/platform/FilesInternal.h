#pragma once
// What the operating system's half of Files shares with the portable half.
#include <filesystem>

namespace vorn::platform::detail {

// Tells the flush observer (setDiskFlushObserver) that `path` was made durable.
void notifyFlushed(const std::filesystem::path& path);
// Raises IoError as a full disk would when a test injected a failure for `path`.
void checkInjectedFailure(const std::filesystem::path& path);
// A new temporary name beside `target`: "." + its name + "." + six random letters and digits.
std::filesystem::path temporaryNameFor(const std::filesystem::path& target);

}  // namespace vorn::platform::detail
