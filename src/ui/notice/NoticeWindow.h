#pragma once
// The notice window (data packages, advertisement): for now an empty window, created hidden at
// start.
#include <QWidget>

namespace vorn::ui {

class NoticeWindow : public QWidget {
    Q_OBJECT
public:
    explicit NoticeWindow(QWidget* parent = nullptr);
};

}  // namespace vorn::ui
