#pragma once

#include <QFont>

namespace window {

//! "MS Sans Serif" at `points`, asked for by name; where it is missing, fontconfig picks the
//! system's sans-serif, which the style hint steers it to.
QFont SansFont(qreal points, bool bold);

}  // namespace window
