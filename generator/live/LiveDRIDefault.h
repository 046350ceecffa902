#pragma once

#include <string>
#include <utility>

#include "generator/DRIDefault.h"

namespace varnel::live {

//! A column's default as read from the server: the definition as stored, or "" for none.
class LiveDRIDefault : public DRIDefault {
public:
    explicit LiveDRIDefault(std::string text) : text_(std::move(text)) {}
    std::string Text() const override { return text_; }

private:
    std::string text_;
};

}  // namespace varnel::live
