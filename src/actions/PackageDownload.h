#pragma once
// The state of a package download on the notice window's pages ("data.grf", "files.zip"),
// decided without a window: what the page shows at the start, at each progress report and at the
// end. The window only displays the steps.
#include <cstdint>
#include <optional>
#include <string>

namespace vorn::actions {

class PackageDownload {
public:
    enum class Package { Data, Files };
    enum class State { Idle, Downloading, Whole, Complete, Paused, Failed };

    // What the page shows after an event; unset fields leave the page as it is.
    struct Step {
        std::optional<std::string> progressText;
        bool showBusyAnimation = false;      // the data page's animation, while it downloads
        bool showFinishedAnimation = false;  // the data page's animation, once the whole arrived
        std::optional<bool> buttonEnabled;
        bool closeWindow = false;
        bool operator==(const Step&) const = default;
    };

    explicit PackageDownload(Package package) : m_package(package) {}
    Package package() const { return m_package; }
    State state() const { return m_state; }
    bool isRunning() const { return m_state == State::Downloading || m_state == State::Whole; }

    Step start();
    // A progress report: the size the server announced (0 or less: none) and the bytes so far.
    Step progress(int64_t contentLength, int64_t received);
    // The end: complete (with the file's final size), cancelled by the player, or failed.
    Step finish(bool complete, int64_t finalSize, bool sizeAnnounced, bool cancelled, const std::string& error);

    // "Download: N% - 1.5 MB of 3 MB" (halves to even) with a known length, else "Download: 1.5 MB".
    static std::string progressText(int64_t contentLength, int64_t received);

private:
    Package m_package;
    State m_state = State::Idle;
};

}  // namespace vorn::actions
