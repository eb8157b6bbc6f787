#include "ui/settings/SettingsWindow.h"

#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/MessageKeys.h"
#include "ui/platform/QtPaths.h"
#include "ui/settings/SettingsPage.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("settingsWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_close = new QPushButton(QStringLiteral("X"), this);
    m_close->setObjectName(QStringLiteral("closeSettingsButton"));
    m_close->setFlat(true);
    m_close->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: bold; border: none; }"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    m_page = new SettingsPage(SettingsPage::Variant::Window, this);
    fitToPage();
    // Opening the files package download closes the settings.
    connect(m_page, &SettingsPage::filesDownloadOpened, this, &QWidget::close);
    followLanguage(this, [this] { update(); });  // the heading is painted
}

void SettingsWindow::setNoticeWindow(NoticeWindow* notice) { m_page->setNoticeWindow(notice); }

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const auto picture = platform::imageFolder() / "bg_config.png";
    m_background = platform::fileExists(picture) ? QPixmap(qtPathText(picture)) : QPixmap();
    m_page->prepare();
    fitToPage();
}

void SettingsWindow::fitToPage() {
    // The skin's size at least, larger when the page's texts (their language, the system's fonts)
    // need more: nothing is cut off.
    const QSize hint = m_page->sizeHint();
    const int w = std::max(kWidth, hint.width());
    const int h = kHeading + std::max(kHeight - kHeading, hint.height());
    resize(w, h);
    m_page->setGeometry(0, kHeading, w, h - kHeading);
    m_close->setGeometry(w - 34, 6, 28, 24);
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    // The rounded panel of the window, with its heading.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x59, 0xA4, 0xE0));
    p.drawRoundedRect(rect(), 8, 8);
    if (!m_background.isNull()) p.drawPixmap(rect(), m_background);  // the skin's "bg_config.png"

    p.setPen(Qt::white);
    QFont f = font();
    f.setBold(true);
    f.setPointSize(13);
    p.setFont(f);
    p.drawText(QRect(16, 8, width() - 60, 28), Qt::AlignLeft | Qt::AlignVCenter, uiText(store::msg::kSettingsTitle));
}

}  // namespace vorn::ui
