#include "generator/snapshot/SnapshotColumn.h"

#include <utility>

#include "generator/TextDRIDefault.h"

namespace varnel::snapshot {

namespace {

// Most columns have no default; they share one object that says so, which never changes.
std::shared_ptr<DRIDefault> DefaultOf(std::string text) {
    static const auto none = std::make_shared<TextDRIDefault>(std::string());
    return text.empty() ? none : std::make_shared<TextDRIDefault>(std::move(text));
}

}  // namespace

SnapshotColumn::SnapshotColumn(ColumnSchema schema, bool inPrimaryKey)
    : name_(std::move(schema.name)),
      type_(std::move(schema.type)),
      default_(DefaultOf(std::move(schema.defaultText))),
      length_(schema.length),
      precision_(schema.precision),
      scale_(schema.scale),
      inPrimaryKey_(inPrimaryKey),
      identity_(schema.identity),
      computed_(schema.computed),
      generatedAlways_(schema.generatedAlways) {}

ColumnSchema SnapshotColumn::Schema() const {
    ColumnSchema schema;
    schema.name = name_;
    schema.type = type_;
    schema.length = length_;
    schema.precision = precision_;
    schema.scale = scale_;
    schema.identity = identity_;
    schema.defaultText = default_->Text();
    schema.computed = computed_;
    schema.generatedAlways = generatedAlways_;
    return schema;
}

}  // namespace varnel::snapshot
