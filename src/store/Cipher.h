#pragma once
// The launcher's string cipher: a text becomes hexadecimal digit pairs, starting from a random
// value, chaining each enciphered character into the next and mixing in a cyclic key. The
// operator's tools write the same format, so both directions are exact.
//
// Text is UTF-8 outside; the cipher works on UTF-16 code units. A text that is empty after
// removing characters of code 32 or less from both ends gives "", and so does an empty key.
#include <string>

namespace vorn::store {

// The key of every enciphered file and channel payload, fixed when the project is built.
const std::string& configKey();

std::string encipher(const std::string& text, const std::string& key);
// Raises ConvertError for a pair that is not hexadecimal.
std::string decipher(const std::string& text, const std::string& key);

}  // namespace vorn::store
