// vorn-tool serve --print-nginx-conf: the nginx configuration that serves a site's static answers
// and proxies the computed ones to `vorn-tool serve`.
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "CommandLine.h"
#include "SiteRoutes.h"
#include "common/Error.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace vorn::tool {

namespace fs = std::filesystem;

namespace {

// An nginx server block for a site: the static answers straight from the site folder, the
// release and the background picture too (with their name headers, as the folder holds them when
// the configuration is printed: print it again after changing them), the computed ones
// (configuration, tokens, archives, live channels, logs) proxied to `vorn-tool serve` at
// `upstream`.
std::string nginxConfig(const fs::path& root, const std::string& listen, const std::string& upstream) {
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    std::ostringstream out;
    out << "# Written by `vorn-tool serve --print-nginx-conf` for the site " << platform::pathText(root) << ".\n"
        << "# Static answers come from the site folder; the rest goes to vorn-tool serve at " << upstream << ".\n"
        << "server {\n"
        << "    listen " << listen << ";\n"
        << "    client_max_body_size 8m;\n"
        << "    sendfile on;\n"
        << "    tcp_nodelay on;\n"
        << "    keepalive_requests 100000;\n\n";
    for (const auto& e : kStaticRoutes) {
        out << "    location = " << e.route << " {\n"
            << "        limit_except GET { deny all; }\n"
            << "        default_type " << e.type << ";\n"
            << "        alias " << quoted(platform::pathText((root / e.file))) << ";\n"
            << "    }\n";
    }
    const auto namedFile = [&](const char* route, const char* header, const std::optional<fs::path>& file,
                               const char* type) {
        if (!file) return;
        out << "    location = " << route << " {\n"
            << "        limit_except GET { deny all; }\n"
            << "        default_type " << type << ";\n"
            << "        add_header " << header << " " << quoted(platform::pathText(file->filename())) << ";\n"
            << "        alias " << quoted(platform::pathText(*file)) << ";\n"
            << "    }\n";
    };
    namedFile("/get-new-version", "filename", offeredRelease(root), "application/zip");
    for (const char* system : kReleaseSystems) {
        const fs::path version = versionFile(root, system);
        if (!platform::fileExists(version)) {
            // A site of one system: launchers then ask the common routes.
            for (const char* route : {"/config/version/", "/get-new-version/"})
                out << "    location = " << route << system << " { return 404; }\n";
            continue;
        }
        out << "    location = /config/version/" << system << " {\n"
            << "        limit_except GET { deny all; }\n"
            << "        default_type application/json;\n"
            << "        alias " << quoted(platform::pathText(version)) << ";\n"
            << "    }\n";
        namedFile((std::string("/get-new-version/") + system).c_str(), "filename", offeredRelease(root, system),
                  "application/zip");
    }
    namedFile("/get-image", "Imagem", offeredBackground(root), "application/octet-stream");
    for (const char* folder : {"update", "fix", "files", "news", "new-version"}) {
        out << "    location /" << folder << "/ {\n"
            << "        limit_except GET { deny all; }\n"
            << "        default_type application/octet-stream;\n"
            << "        alias " << quoted(platform::pathText((root / folder)) + "/") << ";\n"
            << "    }\n";
    }
    out << "    location / {\n"
        << "        proxy_pass http://" << upstream << ";\n"
        << "        proxy_http_version 1.1;\n"
        << "        proxy_set_header Connection \"\";\n"
        << "        proxy_set_header Host $host;\n"
        << "    }\n"
        << "}\n";
    return out.str();
}

}  // namespace

int printNginxConfig(const Args& args) {
    CommandLine line;
    std::string site, listen = "80", upstream = "127.0.0.1:8080", standaloneText;
    line.app().add_option("SITE", site)->required();
    line.app().add_option("--listen", listen);
    line.app().add_option("--upstream", upstream);
    line.app().add_option("--standalone", standaloneText);
    line.parse(args);
    parsePort(listen.substr(listen.rfind(':') == std::string::npos ? 0 : listen.rfind(':') + 1));
    std::optional<fs::path> standalone;
    if (!standaloneText.empty()) standalone = fs::absolute(platform::pathFromText(standaloneText));
    const fs::path root = fs::absolute(platform::pathFromText(site)).lexically_normal();
    if (!fs::is_directory(root)) throw Error("The site folder \"" + platform::pathText(root) + "\" does not exist");
    if (!standalone) {
        std::cout << nginxConfig(root, listen, upstream);
        return 0;
    }
    // A whole configuration for an nginx of its own in the foreground, everything it writes below
    // the given folder (for trying it out and for tests).
    const fs::path& prefix = *standalone;
    std::cout << "daemon off;\npid " << platform::pathText((prefix / "nginx.pid")) << ";\nerror_log "
              << platform::pathText((prefix / "error.log")) << ";\n";
    if (platform::isSuperuser()) std::cout << "user root;\n";  // files private to their owner stay readable
    std::cout << "events { worker_connections 4096; }\nhttp {\n    access_log "
              << platform::pathText((prefix / "access.log")) << ";\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        std::cout << "    " << temp << "_temp_path " << platform::pathText((prefix / "tmp" / temp)) << ";\n";
    std::cout << nginxConfig(root, listen, upstream) << "}\n";
    return 0;
}

}  // namespace vorn::tool
