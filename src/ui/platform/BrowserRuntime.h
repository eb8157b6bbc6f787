#pragma once
// The embedded browser's runtime: Qt WebEngine on Linux, Edge WebView2 on Windows
// (WebView2Runtime). Prepared before anything else: the process settings the engine needs, and a
// profile whose storage and cache live in "vorn/CustomCache". A missing or failing runtime never
// stops the launcher: the pages then show in the launcher's text view.
class QWebEngineProfile;

namespace vorn::ui {

class BrowserRuntime {
public:
    // Before the application object exists: shared GL contexts, and the engine's sandbox
    // switched off for a launcher that runs as root (the engine refuses to start otherwise).
    static void prepareProcess();
    // After the application object exists: remembers where the profile keeps its data. Qt
    // WebEngine starts the first time a window asks for the profile; Edge WebView2 starts now.
    static void configure();
    // The launcher's browser profile, created on first use; null when the runtime failed.
    static QWebEngineProfile* profile();
};

}  // namespace vorn::ui
