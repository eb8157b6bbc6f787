#include "ui/notice/NoticeWindow.h"

#include <QVBoxLayout>

namespace vorn::ui {

NoticeWindow::NoticeWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("noticeWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(479, 288);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    m_packagePage = new QWidget(m_pages);
    m_packagePage->setObjectName(QStringLiteral("dataPackagePage"));
    m_advertisementPage = new QWidget(m_pages);
    m_advertisementPage->setObjectName(QStringLiteral("advertisementPage"));
    m_pages->addWidget(m_packagePage);
    m_pages->addWidget(m_advertisementPage);
}

void NoticeWindow::openDataPackagePage() {
    m_page = Page::DataPackage;
    m_pages->setCurrentWidget(m_packagePage);
    setWindowModality(Qt::NonModal);
    show();
    raise();
}

void NoticeWindow::openAdvertisementPage() {
    m_page = Page::Advertisement;
    m_pages->setCurrentWidget(m_advertisementPage);
    if (isVisible()) hide();  // modality changes only while hidden
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
}

}  // namespace vorn::ui
