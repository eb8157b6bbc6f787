// Channel lines and messages, and the two command routes. The first input byte chooses whether
// the rest is sent as it is or enciphered first (so the routes' JSON is explored too).
#include <cctype>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "channel/CommandChannel.h"
#include "channel/LineMessage.h"
#include "platform/CommandRunner.h"
#include "store/Cipher.h"

namespace {

using namespace vorn;

// The scheme's letters may be of either case ("HTTP://" is a web address too).
bool isWeb(const std::string& address) {
    std::string scheme = address.substr(0, 8);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

// Takes the place of the real command runner, so no browser or program starts while fuzzing. Its
// start and shellOpen report success after checking the address, which lets the calling code carry
// on along its normal path.
class RecordingRunner : public platform::CommandRunner {
public:
    int run(const std::vector<std::string>&, std::string*) override { return 0; }
    bool start(const std::vector<std::string>& argv, const std::filesystem::path&) override {
        // The address is expected as the last argument, after the program and its options.
        fuzz::check(!argv.empty() && isWeb(argv.back()), "the channel started something that is not a web address");
        return true;
    }
    bool shellOpen(const std::string& target, const std::string&, const std::filesystem::path&,
                   const std::string&) override {
        fuzz::check(isWeb(target), "the channel opened something that is not a web address");
        return true;
    }
};

// Receives what handleNotify would show. The picture has to be the exact text the fetcher below
// returns, which ties the shown picture to a fetch whose address was checked.
class RecordingSink : public channel::NotificationSink {
public:
    bool show(const std::string&, const std::string& url, const std::string& picture,
              const std::string& link) override {
        fuzz::check(isWeb(url), "a notification picture that is not a web address");
        fuzz::check(picture == "PICTURE", "a notification without the fetched picture");
        // A link is optional, so an empty one passes; a picture address is not.
        fuzz::check(link.empty() || isWeb(link), "a notification link that is not a web address");
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        platform::setCommandRunner(std::make_shared<RecordingRunner>());
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    try {
        auto message = channel::LineMessage::create(rest);
        (void)message->jsonValue();
    } catch (const std::exception&) {
    }
    const std::string reply = channel::replyLine(rest);
    for (char c : reply)
        fuzz::check(static_cast<unsigned char>(c) < 0x80 && c != '\n' && c != '\r',
                    "a reply line that is not one ASCII line");

    const std::string payload = (data[0] & 1) ? store::encipher(rest, store::configKey()) : rest;
    channel::CommandChannel commands(std::make_shared<RecordingSink>());
    // Pictures never come from the network here; only web addresses may be asked for.
    commands.setPictureFetcher([](const std::string& address) {
        fuzz::check(isWeb(address), "a picture fetched from an address that is not a web address");
        return std::string("PICTURE");
    });
    const std::string notified = commands.handleNotify("/notify?" + payload);
    fuzz::check(notified.find("\"status\":\"") != std::string::npos, "a notify reply without a status");
    (void)channel::handleOpenBrowser("/open-browser?" + payload);
    return 0;
}
