#pragma once
// The fixture of the main window's tests: a throw-away installation, a loopback patch server
// with every route the window uses, and helpers to create, show and observe the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMediaPlayer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "UiSupport.h"
#include "platform/Files.h"
#include "platform/MachineId.h"
#include "platform/ProgramVersion.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "ui/main/BrowserPanel.h"
#include "ui/main/LayoutGuide.h"
#include "ui/main/LoginPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/StatusLabel.h"
#include "update/VornArchive.h"

namespace vorn::ui {

using test::pumpUntil;
using test::TempInstall;
using test::writePicture;

// The patch server the main window talks to: the update list and files, the background, the
// server status, the launcher version and the hash.
class MainSite {
public:
    // The handlers capture this and read the fields at request time, so a test changes an answer
    // by setting a field and registers no route again.
    MainSite()
        : updates([this](httplib::Server& h) {
              h.Get("/get-image", [this](const httplib::Request&, httplib::Response& res) {
                  std::lock_guard lock(mutex);
                  // An empty name stands for a server without a background, which leaves the
                  // window to its local pictures.
                  if (backgroundName.empty()) {
                      res.status = 404;
                      return;
                  }
                  res.set_header("Imagem", backgroundName);
                  res.set_content(backgroundBytes, "image/png");
              });
              h.Get("/config/status", [this](const httplib::Request&, httplib::Response& res) {
                  // Holds the answer for at most 300 x 10 ms, so 3 seconds, and lets go within one
                  // step once holdStatus is cleared. The lock is taken after the wait, so a held
                  // request does not keep the mutex from the other routes.
                  for (int i = 0; i < 300 && holdStatus; ++i)
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  std::lock_guard lock(mutex);
                  res.set_content(status, "text/plain");
              });
              h.Get("/config/version", [this](const httplib::Request&, httplib::Response& res) {
                  std::lock_guard lock(mutex);
                  // The values go into the JSON text unescaped, so version and forceUpdate must
                  // not contain quotes or backslashes.
                  res.set_content(R"({"version":")" + version + R"(","force_update":")" + forceUpdate + R"("})",
                                  "application/json");
              });
              h.Post("/get-config-json", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
              h.Post("/get-archives", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content("[]", "application/json");
              });
              h.Get("/get-os", [this](const httplib::Request&, httplib::Response& res) {
                  std::lock_guard lock(mutex);
                  if (securityModule.empty()) {
                      res.status = 404;
                      return;
                  }
                  res.set_content(test::zipWith("vornsecurity.dll", securityModule), "application/zip");
              });
              h.Post("/lasthash", [this](const httplib::Request&, httplib::Response& res) {
                  if (lastHashFails) {
                      res.status = 500;
                      return;
                  }
                  res.set_content(R"({"LastHash":"HASH-FROM-SERVER"})", "application/json");
              });
          }) {}
    std::string url() const { return updates.url(); }
    int listRequests() {
        int n = 0;
        // The comparison adds 1 or 0, so n counts the recorded requests for exactly /updatelist.
        // The tests use it to tell how many update runs reached the server.
        for (const auto& r : updates.loopback().requests()) n += r.path == "/updatelist";
        return n;
    }

    std::mutex mutex;
    std::string backgroundName;
    std::string backgroundBytes;
    std::string status = "on";
    // The running program's own version, so by default there is no newer one to announce.
    std::string version = platform::programVersion();
    std::string forceUpdate = "0";
    std::atomic<bool> holdStatus{false};
    std::atomic<bool> lastHashFails{false};
    std::string securityModule;  // what /get-os hands out (404 when empty)
    // Declared last: it is constructed after the fields its handlers read, and destroyed before
    // them.
    test::UpdateServer updates;
};

// The format serves as the file's extension, so "webp" writes p.webp. The bytes are read back
// before the temporary directory goes out of scope.
inline std::string pictureBytes(const char* format, int w, int h, QColor color = Qt::blue) {
    test::TempDir dir;
    const auto path = dir.path() / (std::string("p.") + format);
    writePicture(path, w, h, color);
    return test::readBytes(path);
}

// Players' folders have accents and other scripts: every main window test runs in a program
// folder of each (the folders' names are the parameter).
inline const char* const kPlayersFolders[] = {"Jogos A\xC3\xA7\xC3\xA3o",
                                              "\xEA\xB2\x8C\xEC\x9E\x84 \xED\x8F\xB4\xEB\x8D\x94"};
inline std::string playersFolderName(const ::testing::TestParamInfo<const char*>& info) {
    return info.index == 0 ? "Accents" : "Korean";
}

class MainWindowTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        install.write("vorn/vornsecurity.dll", "MODULE");
        install.write("main.grf", "MAIN ARCHIVE");
        install.write("data.grf", "DATA");
        store::writeConfigPairs({"data", "x"}, install.data(), "vorn.system");
        store::writeConfigPairs({"main", store::fileFingerprint(install.root() / "main.grf")}, install.data(),
                                "vorn.system");
        configPairs = {"URL_BASE",      site.url(),
                       "GRF_NAME",      "main.grf",
                       "GAME_EXE",      clientName,
                       "Token",         "T0K",
                       "SECURITY",      "0",
                       "SOCKET_PORT",   "0",
                       "MAX_CLIENTS",   "2",
                       "LOGIN_GAME",    "0",
                       "HASH_SECURITY", store::fileFingerprint(install.data() / "vornsecurity.dll")};
    }
    void TearDown() override {
        if (window) {
            window->close();
            delete window.data();
        }
        stopClients();
    }
    void stopClients() {
        for (auto* p : clients) {
            p->kill();
            p->waitForFinished(3000);
            delete p;
        }
        clients.clear();
    }
    // Waits for the n-th completed update run (a run under a loaded machine may take a while).
    bool waitForRuns(int n) {
        return pumpUntil([&] { return runsDone >= n; }, 60000);
    }
    // The status texts so far, for a failure's message.
    std::string statusTrail() const {
        std::string out;
        for (const auto& s : statuses) out += "\n  " + s;
        return out;
    }
    // An update list of one update whose download does not answer until released.
    void holdOneUpdate() {
        site.updates.setFile("slow.vorn", "not read");
        site.updates.setList(R"([{"id":1,"gfile":"slow.vorn","atype":"folder"}])");
        site.updates.setHeld("slow.vorn", true);
    }
    void writeConfig(std::vector<std::string> extra = {}) {
        auto pairs = configPairs;
        pairs.insert(pairs.end(), extra.begin(), extra.end());
        store::writeConfigPairs(pairs, install.data());
    }
    void writeStyle(const std::vector<std::string>& pairs) {
        store::writeConfigPairs(pairs, install.data(), "vorn.style");
    }
    void picture(const std::string& name, int w, int h, QColor color = Qt::red) {
        writePicture(install.data() / "img" / name, w, h, color);
    }
    // Creates the window and waits until its skin is laid out.
    MainWindow* create() {
        window = new MainWindow();
        window->setNoticeWindow(&notice);
        EXPECT_TRUE(pumpUntil([&] { return window->isCreationFinished(); }));
        return window;
    }
    // Creates, shows and waits for the show's checks (and a run, when one starts).
    MainWindow* createAndShow() {
        create();
        QObject::connect(window->findChild<StatusLabel*>("statusLabel"), &StatusLabel::textChanged,
                         [this](const QString& t) {
                             statuses.push_back(t.toStdString());
                             widths.push_back(window->findChild<PictureControl*>("progressPicture")->width());
                         });
        QObject::connect(window, &MainWindow::showChecksFinished, [this] { showDone = true; });
        QObject::connect(window, &MainWindow::updateRunFinished, [this] { runsDone++; });
        window->show();
        EXPECT_TRUE(pumpUntil([&] { return showDone; }));
        return window;
    }
    template <typename T = PictureControl>
    T* control(const char* name) {
        return window->findChild<T*>(name);
    }
    std::string text(const std::string& key) { return store::languageText(key, "eng.json"); }
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        std::ifstream in(install.data() / "vorn.log");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    void startClients(int n) {
        const auto exe = install.root() / clientName;
        platform::copyFile(VORN_TEST_FAKE_CLIENT, exe);
        for (int i = 0; i < n; ++i) {
            auto* p = new QProcess();
            p->start(QString::fromStdString(platform::pathText(exe)), {});
            ASSERT_TRUE(p->waitForStarted(5000));
            clients.push_back(p);
            // Once it has written its arguments, the file is free for the clients the launcher
            // starts.
            ASSERT_TRUE(pumpUntil([&] { return platform::fileExists(install.root() / "client-args.txt"); }));
            std::filesystem::remove(install.root() / "client-args.txt");
        }
    }

    TempInstall install{platform::pathFromText(GetParam())};
    // The client's program name is this test's own: tests running side by side count only theirs.
    std::string clientName = "client-" + platform::pathText(install.root().parent_path().filename());
    MainSite site;
    NoticeWindow notice;
    std::vector<std::string> configPairs;
    QPointer<MainWindow> window;
    std::vector<std::string> statuses;
    std::vector<int> widths;
    bool showDone = false;
    int runsDone = 0;
    std::vector<QProcess*> clients;
};

}  // namespace vorn::ui
