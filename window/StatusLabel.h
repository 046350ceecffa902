#pragma once

#include <QLabel>

class QColor;
class QString;

namespace window {

//! A right-aligned label that sizes itself to its text while its right edge stays put, so that
//! it grows to the left.
class StatusLabel : public QLabel {
public:
    //! `right` is the x of the first pixel right of the label; `top`, `height` and `minWidth`
    //! are its fixed top, height and its width when the text is empty.
    StatusLabel(int right, int top, int height, int minWidth, QWidget* parent = nullptr);

    //! Sets the text colour; the text is not touched.
    void SetTextColour(const QColor& colour);
    //! Sets the text and moves the left edge so that the label fits it.
    void SetText(const QString& text);

private:
    void FitToText();

    int right_;
    int top_;
    int height_;
    int minWidth_;
};

}  // namespace window
