#include "generator/snapshot/SnapshotTable.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "generator/catalogue/PrimaryKey.h"
#include "generator/snapshot/ColumnTexts.h"
#include "generator/snapshot/SnapshotColumn.h"
#include "generator/snapshot/SnapshotNames.h"

namespace varnel::snapshot {

namespace {

// A table's columns, with the texts that their type names point into.
struct ColumnBlock {
    std::shared_ptr<ColumnTexts> texts;
    std::vector<SnapshotColumn> columns;
};

}  // namespace

SnapshotTable::SnapshotTable(TableSchema schema, bool caseSensitive,
                             std::shared_ptr<ColumnTexts> texts)
    : name_(std::move(schema.name)),
      owner_(std::move(schema.owner)),
      systemObject_(schema.systemObject),
      keyOrder_(std::move(schema.primaryKey)) {
    // A key mostly has a few members, but a snapshot may list any number: sorted, they are
    // found in logarithmic time, and without a hash node each.
    std::vector<std::string> keyMembers;
    keyMembers.reserve(keyOrder_.size());
    for (const std::string& member : keyOrder_) {
        keyMembers.push_back(SnapshotNames::Key(member, caseSensitive));
    }
    std::sort(keyMembers.begin(), keyMembers.end());
    std::string key;  // each column's, in one buffer
    if (!keyMembers.empty()) {
        primaryKey_ = std::make_shared<varnel::PrimaryKey>();
    }
    // The columns live in one block that each column's pointer shares, rather than in an
    // allocation of their own each: a large catalogue holds many.
    const auto block = std::make_shared<ColumnBlock>();
    block->texts = std::move(texts);
    block->columns.reserve(schema.columns.size());
    columns_.reserve(schema.columns.size());
    for (ColumnSchema& column : schema.columns) {
        bool inKey = false;
        if (!keyMembers.empty()) {
            key.clear();
            SnapshotNames::AppendKey(key, column.name, caseSensitive);
            inKey = std::binary_search(keyMembers.begin(), keyMembers.end(), key);
        }
        // Reserved above, so the block never moves a column that a pointer already names.
        block->columns.emplace_back(std::move(column), inKey, *block->texts);
        columns_.push_back(std::shared_ptr<Column>(block, &block->columns.back()));
    }
}

TableSchema SnapshotTable::Schema() const {
    TableSchema schema;
    schema.name = name_;
    schema.owner = owner_;
    schema.systemObject = systemObject_;
    schema.primaryKey = keyOrder_;
    schema.columns.reserve(columns_.size());
    for (const auto& column : columns_) {
        schema.columns.push_back(static_cast<const SnapshotColumn&>(*column).Schema());
    }
    return schema;
}

}  // namespace varnel::snapshot
