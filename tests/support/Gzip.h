#pragma once
// Compresses test data the way a web server's gzip content coding does.
#include <string>

namespace vorn::test {

std::string gzipCompress(const std::string& data);
// One zlib stream (RFC 1950) of the data.
std::string zlibCompress(const std::string& data);

}  // namespace vorn::test
