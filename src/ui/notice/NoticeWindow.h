#pragma once
// The notice window (data packages, advertisement). Created hidden at start; its pages arrive
// with the settings work.
#include <QWidget>

namespace vorn::ui {

class NoticeWindow : public QWidget {
    Q_OBJECT
public:
    explicit NoticeWindow(QWidget* parent = nullptr);
};

}  // namespace vorn::ui
