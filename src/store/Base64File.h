#pragma once
// Files that the server sends as Base64 text.
#include <string>

namespace vorn::store {

// Decodes standard Base64 into the file (replaced). Raises on bad text or a write failure.
void writeBase64File(const std::string& base64Text, const std::string& outputFile);

}  // namespace vorn::store
