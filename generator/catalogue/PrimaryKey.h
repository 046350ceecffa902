#pragma once

namespace varnel {

//! A table's primary key. Its presence is what the builders look at; membership of a column is
//! told by Column::InPrimaryKey.
class PrimaryKey {
public:
    virtual ~PrimaryKey() = default;
};

}  // namespace varnel
