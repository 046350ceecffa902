/*
 * Keeps a label's right edge fixed while its width follows the text. Changes must go through
 * SetText, because QLabel's own setText would skip the refit in FitToText.
 */
#include "window/StatusLabel.h"

#include <QColor>
#include <QFontMetrics>
#include <QPalette>
#include <QString>
#include <algorithm>

namespace window {

StatusLabel::StatusLabel(int right, int top, int height, int minWidth, QWidget* parent)
    : QLabel(parent), right_(right), top_(top), height_(height), minWidth_(minWidth) {
    setAlignment(Qt::AlignRight | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    FitToText();
}

void StatusLabel::SetTextColour(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
}

void StatusLabel::SetText(const QString& text) {
    setText(text);
    FitToText();
}

void StatusLabel::FitToText() {
    const int textWidth = text().isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(text());
    const int width = std::max(minWidth_, textWidth + 2 * margin());
    // With right_ 400, minWidth_ 50, no margin and a 120-pixel text, the label covers x 280 to
    // 399.
    setGeometry(right_ - width, top_, width, height_);
}

}  // namespace window
