#pragma once
// The main window's media: the skin's background video in its area, and the configuration's
// background music. Without a sound device both play silently; a file that cannot be played
// never stops the window.
#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;
class QWidget;

namespace vorn::ui {

class MediaPlayers : public QObject {
    Q_OBJECT
public:
    explicit MediaPlayers(QObject* parent) : QObject(parent) {}

    // Plays `file` in a loop over the whole of `area`; volume: a level to set (0 to 1), or
    // negative to leave the player's level as it is.
    void playVideo(QWidget* area, const QString& file, double volume);
    // Plays `file` in a loop at full volume.
    void playMusic(const QString& file);
    void stopMusic();

private:
    QVideoWidget* m_videoSurface = nullptr;
    QMediaPlayer* m_videoPlayer = nullptr;
    QAudioOutput* m_videoAudio = nullptr;
    QMediaPlayer* m_musicPlayer = nullptr;
    QAudioOutput* m_musicAudio = nullptr;
};

}  // namespace vorn::ui
