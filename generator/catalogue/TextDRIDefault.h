#pragma once

#include <string>
#include <utility>

#include "generator/catalogue/DRIDefault.h"

namespace varnel {

//! A default whose text the catalogue has already read: the definition as stored, or "" for none.
//! Shared by the catalogues, which all read a database's defaults in one go.
class TextDRIDefault : public DRIDefault {
public:
    explicit TextDRIDefault(std::string text) : text_(std::move(text)) {}
    std::string Text() const override { return text_; }

private:
    std::string text_;
};

}  // namespace varnel
