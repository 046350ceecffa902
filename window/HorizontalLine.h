#pragma once

#include <QWidget>

namespace window {

//! A one-pixel horizontal line in the window-text colour along the widget's top edge.
class HorizontalLine : public QWidget {
public:
    explicit HorizontalLine(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace window
