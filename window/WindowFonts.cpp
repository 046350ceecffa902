/*
 * Builds the window's fonts; setPointSizeF keeps fractional sizes such as 8.25, which setPointSize
 * cannot take.
 */
#include "window/WindowFonts.h"

#include <QString>

namespace window {

QFont SansFont(qreal points, bool bold) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

}  // namespace window
