/*
 * Sets up a frameless, translucent window of 479 by 288 without child widgets.
 */
#include "ui/settings/FormAviso.h"

namespace vorn::ui {

TFrm_Aviso::TFrm_Aviso(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Frm_Aviso"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(479, 288);
}

}  // namespace vorn::ui
