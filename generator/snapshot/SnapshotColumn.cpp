#include "generator/snapshot/SnapshotColumn.h"

#include "generator/snapshot/SnapshotDRIDefault.h"

namespace varnel {

SnapshotColumn::SnapshotColumn(const ColumnSchema& schema, bool inPrimaryKey)
    : schema_(schema),
      inPrimaryKey_(inPrimaryKey),
      default_(std::make_shared<SnapshotDRIDefault>(schema.defaultText)) {}

}  // namespace varnel
