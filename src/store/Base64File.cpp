#include "store/Base64File.h"

#include <openssl/evp.h>

#include "common/Error.h"
#include "platform/Files.h"

namespace vorn::store {

void writeBase64File(const std::string& base64Text, const std::string& outputFile) {
    std::string out((base64Text.size() / 4 + 1) * 3, '\0');
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    int len = 0, tail = 0;
    const int rc = EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                    reinterpret_cast<const unsigned char*>(base64Text.data()),
                                    static_cast<int>(base64Text.size()));
    const int fin = rc < 0 ? -1 : EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail);
    EVP_ENCODE_CTX_free(ctx);
    if (rc < 0 || fin < 0) throw ConvertError("The text is not valid Base64");
    out.resize(static_cast<size_t>(len + tail));
    platform::writeFileAtomic(outputFile, out);
}

}  // namespace vorn::store
