#include "ui/notice/NoticeWindow.h"

namespace vorn::ui {

NoticeWindow::NoticeWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("noticeWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(479, 288);
}

}  // namespace vorn::ui
