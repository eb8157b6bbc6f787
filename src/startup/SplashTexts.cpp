#include "startup/SplashTexts.h"

#include <cstdio>

namespace vorn::startup {

std::string splash_text::downloadText(int status) {
    if (status < 0) return "Aguarde, baixando arquivo de configuração...";
    char buf[96];
    std::snprintf(buf, sizeof(buf), "Aguarde, baixando arquivo de configuração... %d%%", status);
    return buf;
}

}  // namespace vorn::startup
