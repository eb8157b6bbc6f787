#pragma once
// The operator's skin: what the style file "vorn/vorn.style" names for the main window, and the
// loader that lays the window out from it, key by key, when the window is created.
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store/Style.h"

class QWidget;

namespace vorn::ui {

class AnimatedPicture;
class LoginPanel;
class PictureControl;
class StatusLabel;

constexpr int kLinkButtonCount = 16;

// The names the window keeps from its style: the pictures behind the hover effects, the link
// buttons' actions, and the two widths that later actions scale with.
struct Skin {
    std::string minimizeName, settingsName, toolsName, closeName;
    std::string progressName;
    std::string newVersionAnimationName;
    std::string playName, refreshName;
    std::array<std::string, kLinkButtonCount> linkNames;
    std::array<std::string, kLinkButtonCount> linkActions;
    // The pictures of the buttons a player needs (Play, the update check, settings, minimise,
    // close) that the style names but the image folder lacks; plain built-in buttons stand in for
    // them (and for those the style names no picture for).
    std::vector<std::string> missingPictures;
    // The stand-ins that carry words, with their message key (their text follows the language).
    std::vector<std::pair<PictureControl*, const char*>> wordedStandIns;
    int settingsWidth = 0;  // width of the open settings panel
    int progressWidth = 0;  // width of the progress picture at 100 %
    // The skin drawn smaller (below 1) when the window it asks for is larger than the part of the
    // screen windows may use: every place, size and button picture is multiplied by it.
    double scale = 1.0;
};

// The controls of the window that the style lays out (the window owns them; this is its one set
// of pointers to them).
struct SkinControls {
    QWidget* window = nullptr;
    PictureControl* background = nullptr;
    AnimatedPicture* animatedBackground = nullptr;
    QWidget* videoArea = nullptr;
    QWidget* settingsHost = nullptr;
    LoginPanel* loginPanel = nullptr;
    PictureControl* minimizeButton = nullptr;
    PictureControl* settingsButton = nullptr;
    PictureControl* toolsButton = nullptr;
    PictureControl* closeButton = nullptr;
    PictureControl* playButton = nullptr;
    PictureControl* refreshButton = nullptr;
    std::array<PictureControl*, kLinkButtonCount> linkButtons{};
    PictureControl* progressPicture = nullptr;
    AnimatedPicture* newVersionIndicator = nullptr;
    StatusLabel* statusLabel = nullptr;
    QWidget* newsArea = nullptr;
    QWidget* liveArea = nullptr;
    PictureControl* settingsLeftPanel = nullptr;
    PictureControl* settingsRightPanel = nullptr;
    // Plays a video file of the image folder in the video area; volume: a level to set, or
    // negative to leave the player's level as it is. Switches the window's transparency off.
    std::function<void(const QString& file, double volume)> playVideo;
};

// Lays the window out from the style file, from the files the image folder holds, before the
// window is first shown; the server's background, fetched on a worker, replaces the background
// when it arrives. Every step stands on its own: a step that fails (a strict key that is no
// number, a colour that is no colour, a picture that does not decode) logs one line and leaves its
// control as it was; every other step is still taken.
class SkinLoader {
public:
    SkinLoader(const SkinControls& controls, const store::Style& style, Skin& skin)
        : m_c(controls), m_style(style), m_skin(skin) {}

    // The window's size, settings host, login panel, video area, the background the image folder
    // holds, the window buttons, progress picture, new-version indicator, status line, news and
    // live places, Play and refresh, the link buttons and the settings panels.
    void load();
    // The background the server sent, saved in the image folder under `name`. A picture that does
    // not decode is deleted (the server sends it again at the next start) and the background
    // shown stays.
    void loadServerBackground(const std::string& name);

private:
    // Runs one step; a failure logs one line naming the step and leaves the rest to run.
    template <typename Step>
    void step(const char* what, Step&& run);
    // A picture button: its name, then (only when the picture exists) its place, action,
    // size and picture. Returns whether the picture exists.
    bool loadPictureButton(PictureControl* control, std::string& nameField, const std::string& nameKey,
                           const std::string& xKey, const std::string& yKey, std::string* actionField = nullptr,
                           const std::string& actionKey = {});
    // The background file `file` of the image folder: a still picture, an animation or (".avi")
    // a video. A still picture or animation that does not decode is deleted.
    void loadBackgroundFile(const std::string& file);
    // A button the player needs: its picture, else a plain stand-in (also when the picture's place
    // is no number).
    // Its plain text is the language table's `textKey`, or `symbol` when that is null.
    void essentialButton(PictureControl* control, std::string& nameField, const std::string& nameKey,
                         const std::string& xKey, const std::string& yKey, const char* textKey, const QString& symbol,
                         const QRect& fallback);
    // A plain built-in button in place of a missing picture, at its built-in place `place`
    // (unscaled, in the window's design size), noted as missing.
    void standIn(PictureControl* control, const std::string& name, const char* textKey, const QString& symbol,
                 const QRect& place);
    // The window's design size (SCREEN_W x SCREEN_H with their defaults).
    QSize designSize() const;
    int scaled(int value) const;
    // Places `w` from the keys PREFIX_W, _H, _X and _Y, each with its default.
    void placeFromKeys(QWidget* w, const std::string& prefix, int defaultW, int defaultH, int defaultX,
                       int defaultY) const;

    SkinControls m_c;
    const store::Style& m_style;
    Skin& m_skin;
};

// The path of a file of the image folder, the name appended exactly as written.
QString imagePath(const std::string& name);
// True when the image folder holds a file of that name (an empty name never does).
bool imageExists(const std::string& name);

}  // namespace vorn::ui

namespace vorn::ui {
// Shows the image folder's picture `name` on `control` when that file exists; otherwise the
// control keeps its picture (hover pictures: "on_" + the stored name on enter, the name on leave).
void showPictureIfExists(PictureControl* control, const std::string& name);
}  // namespace vorn::ui
