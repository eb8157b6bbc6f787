#include "ui/main/SettingsPanel.h"

#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

#include "ui/settings/SettingsPage.h"
#include "ui/widgets/PictureControl.h"

namespace vorn::ui {

namespace {

constexpr int kSlideMs = 300;

}  // namespace

SettingsPanel::SettingsPanel(QWidget* host) : QObject(host), m_host(host) {
    // The sliding frame, closed (0 wide) at the right edge of its host.
    m_frame = new QWidget(host);
    m_frame->setObjectName(QStringLiteral("settingsFrame"));
    m_left = new PictureControl(PictureControl::Fit::Stretched, m_frame);
    m_left->setObjectName(QStringLiteral("settingsLeftPanel"));
    m_right = new PictureControl(PictureControl::Fit::Stretched, m_frame);
    m_right->setObjectName(QStringLiteral("settingsRightPanel"));
    m_page = new SettingsPage(SettingsPage::Variant::Panel, m_frame);
    connect(this, &SettingsPanel::prepared, m_page, &SettingsPage::prepare);
    m_animation = new QVariantAnimation(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setWidth(value.toInt()); });
}

int SettingsPanel::width() const { return m_frame->width(); }

bool SettingsPanel::isMoving() const { return m_animation->state() == QAbstractAnimation::Running; }

void SettingsPanel::toggle() {
    if (isMoving()) return;
    if (width() == 0) {
        // What the page lists (the custom archives, the packages) is read as it opens.
        emit prepared();
        m_host->raise();  // above the news view and the other controls
        slideTo(m_fullWidth);
    } else if (width() == m_fullWidth) {
        slideTo(0);
    }
}

void SettingsPanel::closeIfOpen() {
    if (!isMoving() && m_fullWidth > 0 && width() == m_fullWidth) slideTo(0);
}

void SettingsPanel::slideTo(int to) {
    m_animation->stop();
    m_animation->setDuration(kSlideMs);
    m_animation->setStartValue(width());
    m_animation->setEndValue(to);
    m_animation->start();
}

void SettingsPanel::setWidth(int width) {
    // The frame hangs from the right edge of its host and grows leftwards; its content keeps its
    // full size and slides in with it: a left strip (153 of 470) and the settings beside it.
    const int host = m_host->width();
    const int height = m_host->height();
    const int full = std::max(m_fullWidth, 1);
    const int strip = full * 153 / 470;
    const int offset = width - full;
    m_frame->setGeometry(host - width, 0, width, height);
    // Closed, the host lies over the news view without showing anything: clicks go through it.
    m_host->setAttribute(Qt::WA_TransparentForMouseEvents, width == 0);
    m_left->setGeometry(offset, 0, strip, height);
    m_right->setGeometry(offset + strip, 0, full - strip, height);
    m_page->setGeometry(offset + strip, 0, full - strip, height);
    if ((width > 0) != m_shown) {
        m_shown = width > 0;
        emit shownChanged(m_shown);
    }
}

}  // namespace vorn::ui
