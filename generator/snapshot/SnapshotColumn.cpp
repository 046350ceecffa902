#include "generator/snapshot/SnapshotColumn.h"

#include <utility>

#include "generator/TextDRIDefault.h"

namespace varnel::snapshot {

namespace {

// Most columns have no default; they share one object that says so, which never changes.
std::shared_ptr<DRIDefault> DefaultOf(const std::string& text) {
    static const auto none = std::make_shared<TextDRIDefault>(std::string());
    return text.empty() ? none : std::make_shared<TextDRIDefault>(text);
}

}  // namespace

SnapshotColumn::SnapshotColumn(ColumnSchema schema, bool inPrimaryKey)
    : schema_(std::move(schema)),
      inPrimaryKey_(inPrimaryKey),
      default_(DefaultOf(schema_.defaultText)) {}

}  // namespace varnel::snapshot
