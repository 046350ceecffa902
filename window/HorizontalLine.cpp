/*
 * Paints a separator that takes neither focus nor mouse events.
 */
#include "window/HorizontalLine.h"

#include <QPainter>
#include <QPalette>

namespace window {

HorizontalLine::HorizontalLine(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HorizontalLine::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // Width 0 makes a cosmetic pen, one pixel wide under any transform.
    painter.setPen(QPen(palette().color(QPalette::WindowText), 0));
    painter.drawLine(0, 0, width() - 1, 0);
}

}  // namespace window
