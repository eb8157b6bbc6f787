// Enciphered texts and files: the decipherer, the JSON inside, and the settings file reader.
#include <string>

#include "FuzzSupport.h"
#include "common/Error.h"
#include "common/Json.h"
#include "store/Cipher.h"
#include "store/EncipheredFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorn;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string plain = store::decipher(text, store::configKey());
        // Whatever comes out is at most as long as the pairs that went in, in UTF-8.
        fuzz::check(plain.size() <= text.size() / 2 * 3 + 3, "deciphered text larger than its input allows");
        (void)tryParseJson(plain);
    } catch (const ConvertError&) {
    }
    auto& scratch = fuzz::Scratch::get();
    scratch.input("settings", text);
    const auto file = store::settingsFilePath(scratch.program() / "vorn", {});
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
    try {
        (void)store::readConfigValue("URL_BASE", scratch.program() / "vorn");
    } catch (const Error&) {
    }
    scratch.checkAndReset();
    return 0;
}
