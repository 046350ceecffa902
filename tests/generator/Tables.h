#pragma once

// The tables that the builder and run tests share.

#include "FakeCatalogue.h"

#include <memory>
#include <string>

namespace fake {

//! id (identity key), name (default "('none')"), price numeric(9,2).
inline std::shared_ptr<FakeTable> Product(Log* log = nullptr) {
    return std::make_shared<FakeTable>(
        "Product",
        std::vector<Col>{Col("id", "int").Key().Identity(),
                         Col("name", "varchar").Len(50).Default("('none')"),
                         Col("price", "numeric").Num(9, 2)},
        log);
}

//! A key of two columns.
inline std::shared_ptr<FakeTable> OrderLine(Log* log = nullptr) {
    return std::make_shared<FakeTable>(
        "OrderLine",
        std::vector<Col>{Col("order_id", "int").Key(), Col("line_no", "int").Key(),
                         Col("qty", "smallint")},
        log);
}

//! No primary key, no identity, no defaults.
inline std::shared_ptr<FakeTable> Log_(Log* log = nullptr) {
    return std::make_shared<FakeTable>(
        "Log", std::vector<Col>{Col("stamp", "datetime"), Col("note", "varchar").Len(200)}, log);
}

//! Key columns that are not at the front, and not in key order: (k1, k2).
inline std::shared_ptr<FakeTable> Scattered(Log* log = nullptr) {
    return std::make_shared<FakeTable>("Scattered",
                                       std::vector<Col>{Col("a", "int"), Col("k2", "int").Key(),
                                                        Col("b", "int"), Col("k1", "int").Key()},
                                       log);
}

//! A single identity key column.
inline std::shared_ptr<FakeTable> OnlyIdentity(Log* log = nullptr) {
    return std::make_shared<FakeTable>("t", std::vector<Col>{Col("id", "int").Key().Identity()},
                                       log);
}

//! A key that is not an identity column.
inline std::shared_ptr<FakeTable> Country(Log* log = nullptr) {
    return std::make_shared<FakeTable>(
        "Country",
        std::vector<Col>{Col("code", "char").Len(2).Key(), Col("title", "varchar").Len(40)}, log);
}

//! A defaulted first column, a defaulted key column, and a default whose text is empty.
inline std::shared_ptr<FakeTable> Note(Log* log = nullptr) {
    return std::make_shared<FakeTable>(
        "Note",
        std::vector<Col>{Col("created", "datetime").Default("(getdate())"),
                         Col("code", "char").Len(3).Key().Default("('AAA')"),
                         Col("body", "varchar").Len(-1).Default("")},
        log);
}

//! Column names that must be bracketed or cleaned: a blank, a reserved word, a hyphen; and two
//! that stay plain: ordinary letters and a non-ASCII letter.
inline std::shared_ptr<FakeTable> OrderDetails(Log* log = nullptr) {
    return std::make_shared<FakeTable>(
        "Order Details",
        std::vector<Col>{Col("Order Date", "datetime").Key(), Col("select", "int"),
                         Col("Qty", "nvarchar").Len(-1), Col("\xC3\xBCnit", "int"),
                         Col("a-b", "int")},
        log);
}

//! A table outside the default schema.
inline std::shared_ptr<FakeTable> SalesItem(Log* log = nullptr) {
    auto table = std::make_shared<FakeTable>(
        "Item",
        std::vector<Col>{Col("id", "int").Key().Identity(), Col("qty", "int").Default("((0))")},
        log);
    table->owner = "sales";
    return table;
}

}  // namespace fake
