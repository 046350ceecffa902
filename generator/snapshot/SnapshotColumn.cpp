/*
 * Converts a column description into a compact catalogue column and back, with the type name and
 * default taken from a ColumnTexts shared across columns.
 */
#include "generator/snapshot/SnapshotColumn.h"

#include <utility>

#include "generator/catalogue/DRIDefault.h"
#include "generator/snapshot/ColumnTexts.h"

namespace varnel::snapshot {

SnapshotColumn::SnapshotColumn(ColumnSchema schema, bool inPrimaryKey, ColumnTexts& texts)
    : name_(std::move(schema.name)),
      type_(texts.Type(schema.type)),
      default_(texts.Default(schema.defaultText)),
      length_(schema.length),
      precision_(schema.precision),
      scale_(schema.scale),
      inPrimaryKey_(inPrimaryKey),
      identity_(schema.identity),
      computed_(schema.computed),
      generatedAlways_(schema.generatedAlways) {}

// The key flag is left out, as ColumnSchema has no member for it.
ColumnSchema SnapshotColumn::Schema() const {
    ColumnSchema schema;
    schema.name = name_;
    schema.type = *type_;
    schema.length = length_;
    schema.precision = precision_;
    schema.scale = scale_;
    schema.identity = identity_;
    // default_ must point at an object even for a column without a default, whose text is then
    // empty.
    schema.defaultText = default_->Text();
    schema.computed = computed_;
    schema.generatedAlways = generatedAlways_;
    return schema;
}

}  // namespace varnel::snapshot
