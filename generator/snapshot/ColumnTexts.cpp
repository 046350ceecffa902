#include "generator/snapshot/ColumnTexts.h"

#include "generator/catalogue/TextDRIDefault.h"

namespace varnel::snapshot {

const std::string* ColumnTexts::Type(const std::string& type) {
    // The set's nodes never move, so the pointer stays good as more names come.
    return &*types_.insert(type).first;
}

std::shared_ptr<DRIDefault> ColumnTexts::Default(const std::string& text) {
    // Most columns have no default; they share one object that says so.
    static const auto none = std::make_shared<TextDRIDefault>(std::string());
    if (text.empty()) {
        return none;
    }
    auto& shared = defaults_[text];
    if (!shared) {
        shared = std::make_shared<TextDRIDefault>(text);
    }
    return shared;
}

}  // namespace varnel::snapshot
