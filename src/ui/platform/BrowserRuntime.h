#pragma once
// The embedded browser's runtime (Qt WebEngine). Prepared before anything else: the process
// settings the engine needs, and a profile whose storage and cache live in "vorn/CustomCache".
// A missing or failing runtime never stops the launcher: the profile is then null and the
// windows show no page.
class QWebEngineProfile;

namespace vorn::ui {

class BrowserRuntime {
public:
    // Before the application object exists: shared GL contexts, and the engine's sandbox
    // switched off for a launcher that runs as root (the engine refuses to start otherwise).
    static void prepareProcess();
    // After the application object exists: remembers where the profile keeps its data. The
    // engine itself starts the first time a window asks for the profile.
    static void configure();
    // The launcher's browser profile, created on first use; null when the runtime failed.
    static QWebEngineProfile* profile();
};

}  // namespace vorn::ui
