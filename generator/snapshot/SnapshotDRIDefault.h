#pragma once

#include <string>
#include <utility>

#include "generator/DRIDefault.h"

namespace varnel {

//! A column's default held in memory; its text is "" when the column has none.
class SnapshotDRIDefault : public DRIDefault {
public:
    explicit SnapshotDRIDefault(std::string text) : text_(std::move(text)) {}
    std::string Text() const override { return text_; }

private:
    std::string text_;
};

}  // namespace varnel
