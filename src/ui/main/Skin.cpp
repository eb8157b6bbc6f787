#include "ui/main/Skin.h"

#include <algorithm>
#include <cmath>

#include <QImageReader>
#include <QScreen>
#include <QWidget>

#include "common/Color.h"
#include "common/Error.h"
#include "common/Text.h"
#include "platform/BaseNameFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EventLog.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "ui/main/LoginPanel.h"
#include "ui/platform/QtPaths.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/StatusLabel.h"
#include "ui/widgets/Theme.h"

namespace vorn::ui {

namespace {

QColor toQColor(AlphaColor argb) { return QColor::fromRgba(argb); }

}  // namespace

QString imagePath(const std::string& name) {
    return qtPathText(platform::imageFolder() / platform::fromBackslashName(name));
}

bool imageExists(const std::string& name) {
    // Names come from the operator's style: only files inside the image folder count.
    if (name.empty() || !platform::isContainedRelativePath(platform::fromBackslashName(name))) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(platform::imageFolder() / platform::fromBackslashName(name), ec);
}

void SkinLoader::placeFromKeys(QWidget* w, const std::string& prefix, int defaultW, int defaultH, int defaultX,
                               int defaultY) const {
    const int h = m_style.integer(prefix + "_H", defaultH);
    const int width = m_style.integer(prefix + "_W", defaultW);
    const int x = m_style.integer(prefix + "_X", defaultX);
    const int y = m_style.integer(prefix + "_Y", defaultY);
    if (!w) return;
    w->setGeometry(scaled(x), scaled(y), std::max(0, scaled(width)), std::max(0, scaled(h)));
}

int SkinLoader::scaled(int value) const { return static_cast<int>(std::lround(value * m_skin.scale)); }

template <typename Step>
void SkinLoader::step(const char* what, Step&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        store::EventLog::note(store::playerText(store::msg::kSomethingWentWrong),
                              std::string("skin, ") + what + ": " + e.what());
    }
}

void SkinLoader::load() {
    // 1. The window's client size.
    step("window size", [this] {
        const int height = m_style.integer("SCREEN_H", 720);
        const int width = m_style.integer("SCREEN_W", 1200);
        // A skin larger than the screen's usable part is drawn smaller, so no control is ever off
        // screen (a 2000 x 1200 skin at 200 % on a 1600 x 1000 screen, for example).
        m_skin.scale = 1.0;
        if (const QScreen* screen = m_c.window->screen(); screen && width > 0 && height > 0) {
            const QRect area = screen->availableGeometry();
            m_skin.scale =
                std::min({1.0, static_cast<double>(area.width()) / width, static_cast<double>(area.height()) / height});
        }
        m_c.window->resize(std::max(1, scaled(width)), std::max(1, scaled(height)));
    });
    // 2. The settings host.
    step("settings panel", [this] {
        m_skin.settingsWidth = scaled(m_style.integer("BOX_CONFIG_W", 597));
        const int boxH = m_style.integer("BOX_CONFIG_H", 0);
        const int boxX = m_style.integer("BOX_CONFIG_X", 0);
        const int boxY = m_style.integer("BOX_CONFIG_Y", 0);
        m_c.settingsHost->setGeometry(scaled(boxX), scaled(boxY), std::max(0, m_skin.settingsWidth),
                                      std::max(0, scaled(boxH)));
    });
    // 3. The login panel.
    step("login panel", [this] { placeFromKeys(m_c.loginPanel, "LOGIN_SSO", 312, 185, 463, 120); });
    // 4. The video area, and the video the style names.
    step("video", [this] {
        const std::string video = m_style.text("NAME_VIDEO");
        placeFromKeys(m_c.videoArea, "BG_MP4", 0, 0, 0, 0);
        m_c.videoArea->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!video.empty() && m_c.playVideo) m_c.playVideo(imagePath(video), 1.0);
    });
    // 5. The background the image folder holds (the file as the folder spells it: "BG.AVI" is
    // found for "bg"; the extension keeps its case).
    step("background", [this] { loadBackgroundFile(platform::findFileByBaseName(platform::imageFolder(), "bg")); });
    // 6. The window buttons.
    // The buttons a player needs get a plain stand-in where their picture is missing.
    const QSize design = designSize();
    const int windowW = design.width(), windowH = design.height();
    step("minimise button", [&] {
        essentialButton(m_c.minimizeButton, m_skin.minimizeName, "BUTTON_MINIMIZAR", "BUTTON_MINIMIZAR_X",
                        "BUTTON_MINIMIZAR_Y", nullptr, QStringLiteral("\u2013"), QRect(windowW - 84, 8, 36, 28));
    });
    step("settings button", [&] {
        essentialButton(m_c.settingsButton, m_skin.settingsName, "BUTTON_CONFIG", "BUTTON_CONFIG_X", "BUTTON_CONFIG_Y",
                        store::msg::kSettingsButton, {}, QRect(windowW - 214, 8, 122, 28));
        if (m_style.slidingSettings()) m_c.settingsHost->show();
    });
    step("tools button", [this] {
        loadPictureButton(m_c.toolsButton, m_skin.toolsName, "BUTTON_VORNTOOLS", "BUTTON_VORNTOOLS_X",
                          "BUTTON_VORNTOOLS_Y");
    });
    step("close button", [&] {
        essentialButton(m_c.closeButton, m_skin.closeName, "CLOSE_NAME", "CLOSE_X", "CLOSE_Y", nullptr,
                        QStringLiteral("\u00D7"), QRect(windowW - 44, 8, 36, 28));
    });
    // 7. The progress picture.
    step("progress picture", [this] {
        m_skin.progressName = m_style.text("PROGRESS_IMAGE");
        if (!imageExists(m_skin.progressName)) return;
        m_skin.progressWidth = scaled(m_style.integer("PROGRESS_W", 0));
        const int h = m_style.integer("PROGRESS_H", 0);
        const int x = m_style.integer("PROGRESS_X", 0);
        const int y = m_style.integer("PROGRESS_Y", 0);
        m_c.progressPicture->setGeometry(scaled(x), scaled(y), 0, std::max(0, scaled(h)));
        m_c.progressPicture->loadFile(imagePath(m_skin.progressName));
    });
    // 8. The new-version indicator: the style's animation replaces the built-in one.
    step("new-version indicator", [this] {
        m_skin.newVersionAnimationName = m_style.text("SVG_UPDATE");
        placeFromKeys(m_c.newVersionIndicator, "SVG_UPDATE", 0, 0, 0, 0);
        if (imageExists(m_skin.newVersionAnimationName))
            m_c.newVersionIndicator->loadFile(imagePath(m_skin.newVersionAnimationName));
    });
    // 9. The status line: its place, its colour (a colour that is no colour leaves the design's),
    // its alignment.
    step("status line", [this] { placeFromKeys(m_c.statusLabel, "STATUS", 0, 0, 0, 0); });
    step("status colour", [this] {
        const QColor color = toQColor(parseAlphaColor(m_style.text("STATUS_COLOR")));
        m_c.statusLabel->setPrefixColor(color);
        m_c.statusLabel->setTextColor(color);
        applyLauncherStyle(color);  // boxes, lists and tooltips take the skin's colour
    });
    step("status alignment", [this] {
        switch (m_style.integer("STATUS_ALIGN", 1)) {
            case 0: m_c.statusLabel->setHorizontalAlignment(Qt::AlignLeft); break;
            case 1: m_c.statusLabel->setHorizontalAlignment(Qt::AlignHCenter); break;
            case 2: m_c.statusLabel->setHorizontalAlignment(Qt::AlignRight); break;
            default: break;
        }
    });
    // 10, 11. The places of the news page and of the live stream.
    step("news place", [this] { placeFromKeys(m_c.newsArea, "NEWS", 0, 0, 0, 0); });
    step("live place", [this] { placeFromKeys(m_c.liveArea, "TWITCH", 0, 0, 0, 0); });
    // 12. Play and refresh.
    step("Play button", [&] {
        essentialButton(m_c.playButton, m_skin.playName, "BUTTON_PLAY", "BUTTON_PLAY_X", "BUTTON_PLAY_Y",
                        store::msg::kPlayButton, {}, QRect(windowW - 196, windowH - 64, 180, 48));
    });
    step("refresh button", [&] {
        essentialButton(m_c.refreshButton, m_skin.refreshName, "BUTTON_REFRESH_UPDATE", "BUTTON_REFRESH_UPDATE_X",
                        "BUTTON_REFRESH_UPDATE_Y", store::msg::kCheckButton, {},
                        QRect(windowW - 396, windowH - 64, 190, 48));
    });
    // 13. The link buttons.
    for (int n = 1; n <= kLinkButtonCount; ++n) {
        step("link button", [this, n] {
            const std::string number = std::to_string(n);
            const size_t i = static_cast<size_t>(n - 1);
            loadPictureButton(m_c.linkButtons[i], m_skin.linkNames[i], "BUTTON_NAME" + number, "BUTTON_X" + number,
                              "BUTTON_Y" + number, &m_skin.linkActions[i], "BUTTON_ACTION" + number);
        });
    }
    // 14. The settings frame's panels.
    step("settings panel pictures", [this] {
        if (imageExists("rect_config_l.png")) m_c.settingsLeftPanel->loadFile(imagePath("rect_config_l.png"));
        if (imageExists("rect_config_r.png")) m_c.settingsRightPanel->loadFile(imagePath("rect_config_r.png"));
    });
}

void SkinLoader::loadServerBackground(const std::string& name) {
    step("server background", [this, &name] { loadBackgroundFile(name); });
}

bool SkinLoader::loadPictureButton(PictureControl* control, std::string& nameField, const std::string& nameKey,
                                   const std::string& xKey, const std::string& yKey, std::string* actionField,
                                   const std::string& actionKey) {
    nameField = m_style.text(nameKey);
    if (!imageExists(nameField)) return false;
    const int x = m_style.strictInteger(xKey);
    const int y = m_style.strictInteger(yKey);
    if (actionField) *actionField = m_style.text(actionKey);
    const QString path = imagePath(nameField);
    QSize size = QImageReader(path).size();
    if (!size.isValid()) size = QSize(0, 0);
    control->setGeometry(scaled(x), scaled(y), scaled(size.width()), scaled(size.height()));
    control->setScale(m_skin.scale);
    control->loadFile(path);
    control->setHitTestable(true);
    return true;
}

QSize SkinLoader::designSize() const { return {m_style.integer("SCREEN_W", 1200), m_style.integer("SCREEN_H", 720)}; }

void SkinLoader::essentialButton(PictureControl* control, std::string& nameField, const std::string& nameKey,
                                 const std::string& xKey, const std::string& yKey, const char* textKey,
                                 const QString& symbol, const QRect& fallback) {
    try {
        if (loadPictureButton(control, nameField, nameKey, xKey, yKey)) return;
    } catch (const std::exception& e) {
        // A picture without its place: logged, and the stand-in takes its built-in place.
        store::EventLog::note(store::playerText(store::msg::kSomethingWentWrong), "skin, " + nameKey + ": " + e.what());
    }
    standIn(control, nameField, textKey, symbol, fallback);
}

void SkinLoader::standIn(PictureControl* control, const std::string& name, const char* textKey, const QString& symbol,
                         const QRect& place) {
    // Only a picture the style names is missing; a style that names none gets the plain button
    // without a word.
    if (!name.empty()) m_skin.missingPictures.push_back(name);
    // Always the built-in place: the style's places were made for the pictures' sizes, and plain
    // buttons there overlap one another (a small refresh icon beside Play).
    control->setGeometry(scaled(place.x()), scaled(place.y()), scaled(place.width()), scaled(place.height()));
    const QString text = textKey ? QString::fromStdString(store::playerText(textKey)) : symbol;
    if (textKey) m_skin.wordedStandIns.emplace_back(control, textKey);
    control->setPlainText(text);
    control->setHitTestable(true);
    control->show();
}

void SkinLoader::loadBackgroundFile(const std::string& file) {
    if (!imageExists(file)) return;
    const std::string ext = platform::extensionAsWritten(file);
    // The comparisons are exact: "BG.AVI" is a still picture.
    if (ext == ".avi") {
        if (m_c.playVideo) m_c.playVideo(imagePath(file), -1.0);
        return;
    }
    const bool animation = ext == ".gif" || ext == ".webp";
    try {
        if (animation) {
            m_c.animatedBackground->loadFile(imagePath(file));
            m_c.animatedBackground->show();
            m_c.background->setPicture(QPixmap());
        } else {
            m_c.background->loadFile(imagePath(file));
            m_c.animatedBackground->hide();
        }
    } catch (const std::exception&) {
        // Kept, it would fail at every start: it goes (the server sends its background again).
        std::error_code ec;
        std::filesystem::remove(platform::imageFolder() / platform::fromBackslashName(file), ec);
        throw;
    }
}

}  // namespace vorn::ui

namespace vorn::ui {

void showPictureIfExists(PictureControl* control, const std::string& name) {
    if (!control || !imageExists(name)) return;
    try {
        control->loadFile(imagePath(name));
    } catch (const Error&) {
        // A hover picture that cannot be decoded leaves the current one.
    }
}

}  // namespace vorn::ui
