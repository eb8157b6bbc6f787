#include "support/PrepServer.h"

#include "platform/ZipArchive.h"

#include <zip.h>

#include <cstring>

#include "game/GameClient.h"
#include "net/HttpClient.h"
#include "platform/ProgramVersion.h"
#include "support/TempInstall.h"

namespace vorn::test {

std::string zipWith(const std::string& name, const std::string& content) { return zipOf({{name, content}}); }

std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    TempDir dir;
    int err = 0;
    zip_t* za = platform::openZipArchive(dir.path() / "z.zip", ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, content] : entries) {
        // libzip reads the data only when the archive is closed, so it gets a heap copy, which the
        // last argument tells it to free. If the add fails, the source still belongs to the caller
        // and is freed here.
        zip_source_t* source = zip_source_buffer(za, strdup(content.c_str()), content.size(), 1);
        // ZIP_FL_OVERWRITE is not given, so libzip refuses a second entry of the very same name;
        // names that differ only in their spelling ("./a", "a") go in as they are.
        if (zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) zip_source_free(source);
    }
    // Closing writes the archive to disk, so the file can be read only after this.
    zip_close(za);
    return readBytes(dir.path() / "z.zip");
}

PrepServer::PrepServer() : version(platform::programVersion()) {
    {
        auto& h = server.http();
        auto ok = [](const std::string& body) {
            return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); };
        };
        h.Post("/get-archives", ok("[]"));
        h.Get(R"(/live/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            res.status = req.matches[1] == liveChannel ? 200 : 404;
        });
        h.Get("/get-style", [this](const httplib::Request&, httplib::Response& res) {
            if (!breakStyle) return res.set_content("STYLE", "text/plain");
            // The answer breaks off after its head: a failed transfer.
            res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
        });
        h.Post("/sandbox", ok(R"({"sandbox":"SB"})"));
        h.Get("/get-vornproc", ok("proc"));
        h.Get("/get-address", ok("addr"));
        h.Get("/config/version", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"version":")" + version + R"(","force_update":0})", "application/json");
        });
        h.Get("/get-new-version", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("filename", "launcher-new.zip");
            res.set_content("NEW", "application/zip");
        });
        h.Get("/get-list-fix", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(listFix, "application/json");
        });
        h.Get(R"(/fix/(\d+)\.zip)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string n = req.matches[1];
            if (n == failingFix) {
                res.set_content_provider(1000, "application/zip",
                                         [](size_t, size_t, httplib::DataSink&) { return false; });
                return;
            }
            res.set_content(zipWith("fix" + n + ".txt", "fix " + n), "application/zip");
        });
        h.Get("/get-os", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(zipWith("vornsecurity.dll", "NEW MODULE"), "application/zip");
        });
        server.start();
    }
}

std::vector<std::string> PrepServer::paths() {
    std::vector<std::string> out;
    // An entry looks like "GET /get-style".
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
}

}  // namespace vorn::test
