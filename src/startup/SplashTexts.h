#pragma once
// The texts that the splash shows while the launcher starts.
#include <string>

namespace vorn::startup {

namespace splash_text {
inline const char* const kPreparing = "Preparando arquivos...";
inline const char* const kAuthenticating = "Autenticando...";
inline const char* const kLauncherVersion = "Baixando arquivos de configuração...";
inline const char* const kBackup = "Criando backup importantes...";
inline const char* const kListFix = "Extraindo arquivo de segurança...";
inline const char* const kSecurityModule = "Baixando arquivos importantes...";
inline const char* const kDnsFallback = "Aplicando DNS Cloudflare e tentando novamente...";
inline const char* const kGiveUp = "Verifique sua conexão e tente novamente...";
inline const char* const kStarting = "Iniciando patcher...";
// The download-progress text: without a percentage when the size is unknown.
std::string downloadText(int status);
}  // namespace splash_text

}  // namespace vorn::startup
