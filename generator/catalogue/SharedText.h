#pragma once

#include <memory>
#include <string>

namespace varnel {

//! A text that never changes once made, held by everyone who needs it rather than copied: a
//! procedure's text is kept once, by the run that wrote it and by a catalogue that stores it.
//! Never null where it is passed.
using SharedText = std::shared_ptr<const std::string>;

//! The one empty text, for whoever holds no text, or no more.
inline const SharedText& EmptyText() {
    static const SharedText empty = std::make_shared<const std::string>();
    return empty;
}

}  // namespace varnel
