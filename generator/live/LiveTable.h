#pragma once

#include <memory>
#include <string>
#include <vector>

#include "generator/catalogue/Table.h"

namespace varnel::live {

//! One table as read from the server's catalogue views, with its columns. Holds plain values;
//! no read goes to the server.
class LiveTable : public Table {
public:
    LiveTable(std::string name, std::string owner, bool systemObject, bool hasPrimaryKey);

    //! Appends a column; columns are appended in the table's column order.
    void AddColumn(std::shared_ptr<Column> column) { columns_.push_back(std::move(column)); }

    std::string Name() const override { return name_; }
    std::string Owner() const override { return owner_; }
    bool SystemObject() const override { return systemObject_; }
    std::shared_ptr<varnel::PrimaryKey> PrimaryKey() const override { return primaryKey_; }
    const std::vector<std::shared_ptr<Column>>& Columns() const override { return columns_; }

private:
    std::string name_;
    std::string owner_;
    bool systemObject_;
    std::shared_ptr<varnel::PrimaryKey> primaryKey_;
    std::vector<std::shared_ptr<Column>> columns_;
};

}  // namespace varnel::live
