#pragma once
// The launcher's string cipher: a text becomes hexadecimal digit pairs, starting from a random
// value, chaining each enciphered character into the next and mixing in a cyclic key. The
// operator's tools write the same format, so both directions are exact.
#include <string>

namespace vorn {

// The key of every enciphered file and channel payload, fixed when the project is built.
const std::string& ConfigKey();

class TCryptString {
public:
    // Action "C" enciphers, "D" deciphers (exact, upper case); any other action gives "".
    // A Src that is empty after removing characters of code 32 or less from both ends gives "".
    // Text is UTF-8 outside; the cipher works on UTF-16 code units.
    // Deciphering raises ConvertError for a pair that is not hexadecimal.
    static std::string Crypt(const std::string& Action, const std::string& Src, const std::string& Key);
};

}  // namespace vorn
