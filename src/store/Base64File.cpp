/*
 * Decodes the whole Base64 text in memory, then writes the bytes to the output file.
 */
#include "store/Base64File.h"

#include "common/Error.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vorn::store {

void writeBase64File(const std::string& base64Text, const std::string& outputFile) {
    const auto bytes = platform::base64Decode(base64Text);
    // Raised before the write, so bad text leaves an existing file untouched.
    if (!bytes) throw ConvertError("The text is not valid Base64");
    platform::writeFileAtomic(platform::pathFromText(outputFile), *bytes);
}

}  // namespace vorn::store
