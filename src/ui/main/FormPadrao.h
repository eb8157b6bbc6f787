#pragma once
// The launcher's main window. This first form opens after the splash with the window's design
// size; the skin, news, buttons and update run arrive with the main window's own work.
#include <QMainWindow>

namespace vorn::ui {

class TFrmPadrao : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmPadrao(QWidget* parent = nullptr);
    bool FStatusLive = false;  // the live stream is on (handed over by the splash)
};

}  // namespace vorn::ui
