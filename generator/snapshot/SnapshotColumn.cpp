#include "generator/snapshot/SnapshotColumn.h"

#include "generator/TextDRIDefault.h"

namespace varnel::snapshot {

SnapshotColumn::SnapshotColumn(const ColumnSchema& schema, bool inPrimaryKey)
    : schema_(schema),
      inPrimaryKey_(inPrimaryKey),
      default_(std::make_shared<TextDRIDefault>(schema.defaultText)) {}

}  // namespace varnel::snapshot
