#pragma once
// The bytes of a GRF archive as far as the launcher reads one (header and table record), with
// `payload` standing for its data blocks, so tests can tell archives apart by content.
#include <string>

namespace vorn::test {

std::string grfArchive(const std::string& payload);

}  // namespace vorn::test
