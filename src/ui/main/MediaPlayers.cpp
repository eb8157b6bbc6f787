#include "ui/main/MediaPlayers.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>
#include <algorithm>

namespace vorn::ui {

void MediaPlayers::playVideo(QWidget* area, const QString& file, double volume) {
    if (!m_videoPlayer) {
        m_videoSurface = new QVideoWidget(area);
        m_videoSurface->setObjectName(QStringLiteral("videoSurface"));
        m_videoSurface->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_videoPlayer = new QMediaPlayer(this);
        m_videoPlayer->setObjectName(QStringLiteral("videoPlayer"));
        m_videoAudio = new QAudioOutput(this);
        m_videoPlayer->setAudioOutput(m_videoAudio);
        m_videoPlayer->setVideoOutput(m_videoSurface);
        m_videoPlayer->setLoops(QMediaPlayer::Infinite);
    }
    m_videoSurface->setGeometry(area->rect());
    m_videoSurface->show();
    if (volume >= 0) m_videoAudio->setVolume(static_cast<float>(std::min(volume, 1.0)));
    m_videoPlayer->setSource(QUrl::fromLocalFile(file));
    m_videoPlayer->play();
}

void MediaPlayers::playMusic(const QString& file) {
    if (!m_musicPlayer) {
        m_musicPlayer = new QMediaPlayer(this);
        m_musicPlayer->setObjectName(QStringLiteral("musicPlayer"));
        m_musicAudio = new QAudioOutput(this);
        m_musicPlayer->setAudioOutput(m_musicAudio);
        m_musicPlayer->setLoops(QMediaPlayer::Infinite);
    }
    // Full volume (the player's scale ends at 1.0).
    m_musicAudio->setVolume(1.0f);
    m_musicPlayer->setSource(QUrl::fromLocalFile(file));
    m_musicPlayer->play();
}

void MediaPlayers::stopMusic() {
    if (m_musicPlayer) m_musicPlayer->stop();
}

}  // namespace vorn::ui
