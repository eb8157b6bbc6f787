/*
 * Sets up a frameless, translucent window of 430 by 250 without child widgets.
 */
#include "ui/settings/FormConfig.h"

namespace vorn::ui {

TFrmConfig::TFrmConfig(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmConfig"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(430, 250);
}

}  // namespace vorn::ui
