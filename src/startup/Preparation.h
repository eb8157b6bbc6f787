#pragma once
// The start-up: fetching the remote configuration before the splash goes on, and the
// preparation worker that readies the installation before the main window opens. Both talk to
// the splash only through ISplashSteps, so they run without windows as well.
#include <memory>
#include <string>

namespace vorn {

class TDownloader;

// What the splash and the preparation worker share.
struct TSplashContext {
    std::string FUrlServidor;
    std::string FToken;
    std::string ChannelTwitch;
    bool StatusLive = false;
    std::string VornSecurityHash;
    std::string HashAtualVornSecurity;
    std::string FURL_FIX;
    TDownloader* Downloader = nullptr;
};

// The steps through which the worker reaches the splash. Status, DownloadProgress and Error are
// posted without waiting; Finish runs on the UI thread while the worker waits.
class ISplashSteps {
public:
    virtual ~ISplashSteps() = default;
    // A status text; barStep 1..3 moves the bar to that step, 0 leaves it.
    virtual void Status(const std::string& text, int barStep) = 0;
    virtual void DownloadProgress(int status) = 0;
    virtual void Error(const std::string& message) = 0;
    virtual void Finish(TSplashContext& context) = 0;
};

// The splash texts.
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
std::string DownloadText(int status);
}  // namespace splash_text

// One attempt of the configuration fetch: reads "URL_BASE", asks the server for a newer
// "config.json" (replacing the file when one comes), then reads "Token" and the style's
// "CHANNEL_TWITCH". Returns the configuration's "IMAGE_SPLASH". Raises when the attempt fails.
std::string FetchRemoteConfiguration(TSplashContext& context);

class TPreparationWorker {
public:
    // The worker's body: every step in order, ending with steps.Finish (success) or steps.Error
    // (failure). Never raises.
    static void Run(TSplashContext& context, ISplashSteps& steps);
};

}  // namespace vorn
