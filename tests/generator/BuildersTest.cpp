/*
 * Pins the exact text that the select, delete, update and insert builders produce for a table. A
 * case pairs a fake table with the expected procedure name, verdict, parameters and statement;
 * Check gives the table to a fresh builder and compares what it reads back. A table has to be
 * assigned before the reads, and the last test holds that reading earlier throws. The other tests
 * cover when the key flag is read, how catalogue errors travel, which columns are never written
 * and how clashing parameter names are parted.
 */
#include "generator/builders/DeleteProcedure.h"
#include "generator/builders/InsertProcedure.h"
#include "generator/builders/SelectProcedure.h"
#include "generator/builders/UpdateProcedure.h"

#include "FakeCatalogue.h"
#include "Tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using fake::Lines;

// One row of expectations, filled by position in the braces below, so a change to the order of the
// fields changes the meaning of every row.
struct Case {
    const char* label;
    // A function and not a ready table: Check calls it when the case runs, and both the lambdas
    // and plain functions such as SalesOrder fit here.
    std::function<std::shared_ptr<fake::FakeTable>()> table;
    // Compared even when okToScript is false, so a builder that declines a table must still be
    // able to name its procedure.
    std::string procedureName;
    bool okToScript;
    // Checked only where given: a builder that declines a table has no texts worth fixing.
    std::optional<std::string> parameters;
    // In a row, {} leaves the text unchecked, while "" demands that it be empty. The keyless
    // select uses "" for its parameters; the keyless delete and update use {}.
    std::optional<std::string> statement;
};

// Runs the rows against one builder class, which needs a default constructor and the reads used
// below. The expectations are of the EXPECT kind, so a mismatch in one text doesn't stop the other
// texts or the later rows from being checked.
template <typename Builder>
void Check(const std::string& type, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // Adds the row's label to a failure message; without it, all rows would report the same
        // source line.
        SCOPED_TRACE(c.label);
        // A new builder for each row, so that nothing kept from the table before can reach the
        // next one.
        Builder builder;
        builder.Table(c.table());
        EXPECT_EQ(builder.ProcedureType(), type);
        EXPECT_EQ(builder.OkToScript(), c.okToScript);
        EXPECT_EQ(builder.ProcedureName(), c.procedureName);
        // The second read is deliberate: a builder that appended to a stored name on each call
        // would pass the first comparison and fail here.
        EXPECT_EQ(builder.ProcedureName(), c.procedureName);
        if (c.parameters) {
            EXPECT_EQ(builder.Parameters(), *c.parameters);
        }
        // Tested apart from the parameters, so a row may give one text without the other.
        if (c.statement) {
            EXPECT_EQ(builder.SQLStatement(), *c.statement);
            // Reading again gives the same text.
            EXPECT_EQ(builder.SQLStatement(), *c.statement);
        }
    }
}

TEST(SelectProcedure, Texts) {
    Check<varnel::SelectProcedure>(
        "Select",
        {
            {"one identity key", [] { return fake::Product(); }, "zk_Product_SELECT", true,
             "\t@id\tint",
             Lines({"SELECT", "\tid,", "\tname,", "\tprice", "FROM \t[Product]",
                    "WHERE\t\tid = @id"})},
            {"two key columns", [] { return fake::OrderLine(); }, "zk_OrderLine_SELECT", true,
             Lines({"\t@order_id\tint,", "\t@line_no\tint"}),
             Lines({"SELECT", "\torder_id,", "\tline_no,", "\tqty", "FROM \t[OrderLine]",
                    "WHERE\t\torder_id = @order_id AND", "\tline_no = @line_no"})},
            {"no key", [] { return fake::Log_(); }, "zk_Log_SELECT", true, "",
             Lines({"SELECT", "\tstamp,", "\tnote", "FROM \t[Log]", ""})},
            {"keys in column order", [] { return fake::Scattered(); }, "zk_Scattered_SELECT", true,
             Lines({"\t@k2\tint,", "\t@k1\tint"}),
             Lines({"SELECT", "\ta,", "\tk2,", "\tb,", "\tk1", "FROM \t[Scattered]",
                    "WHERE\t\tk2 = @k2 AND", "\tk1 = @k1"})},
            {"single column", [] { return fake::OnlyIdentity(); }, "zk_t_SELECT", true,
             "\t@id\tint", Lines({"SELECT", "\tid", "FROM \t[t]", "WHERE\t\tid = @id"})},
            {"names to bracket", [] { return fake::OrderDetails(); }, "zk_Order Details_SELECT",
             true, "\t@Order_Date\tdatetime",
             Lines({"SELECT", "\t[Order Date],", "\t[select],", "\tQty,", "\t\xC3\xBCnit,",
                    "\t[a-b]", "FROM \t[Order Details]", "WHERE\t\t[Order Date] = @Order_Date"})},
            {"other schema", [] { return fake::SalesItem(); }, "zk_Item_SELECT", true, "\t@id\tint",
             Lines({"SELECT", "\tid,", "\tqty", "FROM \t[sales].[Item]", "WHERE\t\tid = @id"})},
        });
}

// The conditions are built as for select, with one tab after WHERE instead of two. The difference
// that matters is the table without a key: select accepts it, but here it is declined, since a
// delete without a condition would empty the table. Scattered shows that the keys follow the order
// of the columns, k2 before k1, in both the parameters and the condition.
TEST(DeleteProcedure, Texts) {
    Check<varnel::DeleteProcedure>(
        "Delete", {
                      {"one identity key", [] { return fake::Product(); }, "zk_Product_DELETE",
                       true, "\t@id\tint", Lines({"DELETE [Product]", "WHERE\tid = @id"})},
                      {"two key columns", [] { return fake::OrderLine(); }, "zk_OrderLine_DELETE",
                       true, Lines({"\t@order_id\tint,", "\t@line_no\tint"}),
                       Lines({"DELETE [OrderLine]", "WHERE\torder_id = @order_id AND",
                              "\tline_no = @line_no"})},
                      {"no key", [] { return fake::Log_(); }, "zk_Log_DELETE", false, {}, {}},
                      {"keys in column order", [] { return fake::Scattered(); },
                       "zk_Scattered_DELETE", true, Lines({"\t@k2\tint,", "\t@k1\tint"}),
                       Lines({"DELETE [Scattered]", "WHERE\tk2 = @k2 AND", "\tk1 = @k1"})},
                      {"names to bracket", [] { return fake::OrderDetails(); },
                       "zk_Order Details_DELETE", true, "\t@Order_Date\tdatetime",
                       Lines({"DELETE [Order Details]", "WHERE\t[Order Date] = @Order_Date"})},
                      {"other schema", [] { return fake::SalesItem(); }, "zk_Item_DELETE", true,
                       "\t@id\tint", Lines({"DELETE [sales].[Item]", "WHERE\tid = @id"})},
                  });
}

// Each key column adds an @ORIGINAL_ parameter after the ordinary ones, and WHERE uses only those.
// This lets a key be changed: for Country, @code carries the new value and @ORIGINAL_code finds
// the row by the old one. An identity key can't be set, so Product keeps @id among its parameters
// but has no "id = @id" in the SET list. Defaults are ignored here: Note's created and code get
// neither "out" nor an IF, as they do on insert.
TEST(UpdateProcedure, Texts) {
    Check<varnel::UpdateProcedure>(
        "Update",
        {
            {"one identity key", [] { return fake::Product(); }, "zk_Product_UPDATE", true,
             Lines({"\t@id\tint,", "\t@name\tvarchar(50),", "\t@price\tnumeric(9,2),",
                    "\t@ORIGINAL_id\tint"}),
             Lines({"UPDATE [Product] SET", "\tname = @name,", "\tprice = @price",
                    "WHERE\tid = @ORIGINAL_id"})},
            {"key that is no identity", [] { return fake::Country(); }, "zk_Country_UPDATE", true,
             Lines({"\t@code\tchar(2),", "\t@title\tvarchar(40),", "\t@ORIGINAL_code\tchar(2)"}),
             Lines({"UPDATE [Country] SET", "\tcode = @code,", "\ttitle = @title",
                    "WHERE\tcode = @ORIGINAL_code"})},
            {"two key columns", [] { return fake::OrderLine(); }, "zk_OrderLine_UPDATE", true,
             Lines({"\t@order_id\tint,", "\t@line_no\tint,", "\t@qty\tsmallint,",
                    "\t@ORIGINAL_order_id\tint,", "\t@ORIGINAL_line_no\tint"}),
             Lines({"UPDATE [OrderLine] SET", "\torder_id = @order_id,", "\tline_no = @line_no,",
                    "\tqty = @qty", "WHERE\torder_id = @ORIGINAL_order_id AND",
                    "\tline_no = @ORIGINAL_line_no"})},
            {"keys in column order", [] { return fake::Scattered(); }, "zk_Scattered_UPDATE", true,
             Lines({"\t@a\tint,", "\t@k2\tint,", "\t@b\tint,", "\t@k1\tint,",
                    "\t@ORIGINAL_k2\tint,", "\t@ORIGINAL_k1\tint"}),
             Lines({"UPDATE [Scattered] SET", "\ta = @a,", "\tk2 = @k2,", "\tb = @b,", "\tk1 = @k1",
                    "WHERE\tk2 = @ORIGINAL_k2 AND", "\tk1 = @ORIGINAL_k1"})},
            {"no key", [] { return fake::Log_(); }, "zk_Log_UPDATE", false, {}, {}},
            {"nothing to set", [] { return fake::OnlyIdentity(); }, "zk_t_UPDATE", true,
             Lines({"\t@id\tint,", "\t@ORIGINAL_id\tint"}),
             Lines({"UPDATE [t] SET", "", "WHERE\tid = @ORIGINAL_id"})},
            {"defaults play no part", [] { return fake::Note(); }, "zk_Note_UPDATE", true,
             Lines({"\t@created\tdatetime,", "\t@code\tchar(3),", "\t@body\tvarchar(max),",
                    "\t@ORIGINAL_code\tchar(3)"}),
             Lines({"UPDATE [Note] SET", "\tcreated = @created,", "\tcode = @code,",
                    "\tbody = @body", "WHERE\tcode = @ORIGINAL_code"})},
            {"names to bracket", [] { return fake::OrderDetails(); }, "zk_Order Details_UPDATE",
             true,
             Lines({"\t@Order_Date\tdatetime,", "\t@select\tint,", "\t@Qty\tnvarchar(max),",
                    "\t@\xC3\xBCnit\tint,", "\t@a_b\tint,", "\t@ORIGINAL_Order_Date\tdatetime"}),
             Lines({"UPDATE [Order Details] SET", "\t[Order Date] = @Order_Date,",
                    "\t[select] = @select,", "\tQty = @Qty,", "\t\xC3\xBCnit = @\xC3\xBCnit,",
                    "\t[a-b] = @a_b", "WHERE\t[Order Date] = @ORIGINAL_Order_Date"})},
            {"other schema", [] { return fake::SalesItem(); }, "zk_Item_UPDATE", true,
             Lines({"\t@id\tint,", "\t@qty\tint,", "\t@ORIGINAL_id\tint"}),
             Lines({"UPDATE [sales].[Item] SET", "\tqty = @qty", "WHERE\tid = @ORIGINAL_id"})},
        });
}

// Two kinds of column are marked "out". An identity, such as Product's id, is left out of both
// lists and filled from SCOPE_IDENTITY() after the insert. A column with a default, such as name,
// is replaced by that default when the caller passes null, so the caller gets back the value
// stored. The default is copied with its parentheses, as in ((0)) for qty. The column list and the
// value list must keep the same order, because SQL Server pairs them by position.
TEST(InsertProcedure, Texts) {
    Check<varnel::InsertProcedure>(
        "Insert",
        {
            {"identity and a default", [] { return fake::Product(); }, "zk_Product_INSERT", true,
             Lines({"\t@id\tint out,", "\t@name\tvarchar(50) out,", "\t@price\tnumeric(9,2)"}),
             Lines({"IF @name Is Null", "\tSET @name = ('none')", "", "INSERT INTO [Product] (",
                    "\tname,", "\tprice)", "Values (", "\t@name,", "\t@price)", "",
                    "SET @id = SCOPE_IDENTITY()", ""})},
            {"no key, identity or default", [] { return fake::Log_(); }, "zk_Log_INSERT", true,
             Lines({"\t@stamp\tdatetime,", "\t@note\tvarchar(200)"}),
             Lines({"", "INSERT INTO [Log] (", "\tstamp,", "\tnote)", "Values (", "\t@stamp,",
                    "\t@note)", ""})},
            {"nothing to insert", [] { return fake::OnlyIdentity(); }, "zk_t_INSERT", true,
             "\t@id\tint out",
             Lines({"", "INSERT INTO [t] (", ")", "Values (", ")", "", "SET @id = SCOPE_IDENTITY()",
                    ""})},
            {"defaulted first column and key, empty default", [] { return fake::Note(); },
             "zk_Note_INSERT", true,
             Lines({"\t@created\tdatetime out,", "\t@code\tchar(3) out,", "\t@body\tvarchar(max)"}),
             Lines({"IF @created Is Null", "\tSET @created = (getdate())", "IF @code Is Null",
                    "\tSET @code = ('AAA')", "", "INSERT INTO [Note] (", "\tcreated,", "\tcode,",
                    "\tbody)", "Values (", "\t@created,", "\t@code,", "\t@body)", ""})},
            {"two key columns", [] { return fake::OrderLine(); }, "zk_OrderLine_INSERT", true,
             Lines({"\t@order_id\tint,", "\t@line_no\tint,", "\t@qty\tsmallint"}),
             Lines({"", "INSERT INTO [OrderLine] (", "\torder_id,", "\tline_no,", "\tqty)",
                    "Values (", "\t@order_id,", "\t@line_no,", "\t@qty)", ""})},
            {"names to bracket", [] { return fake::OrderDetails(); }, "zk_Order Details_INSERT",
             true,
             Lines({"\t@Order_Date\tdatetime,", "\t@select\tint,", "\t@Qty\tnvarchar(max),",
                    "\t@\xC3\xBCnit\tint,", "\t@a_b\tint"}),
             Lines({"", "INSERT INTO [Order Details] (", "\t[Order Date],", "\t[select],", "\tQty,",
                    "\t\xC3\xBCnit,", "\t[a-b])", "Values (", "\t@Order_Date,", "\t@select,",
                    "\t@Qty,", "\t@\xC3\xBCnit,", "\t@a_b)", ""})},
            {"other schema", [] { return fake::SalesItem(); }, "zk_Item_INSERT", true,
             Lines({"\t@id\tint out,", "\t@qty\tint out"}),
             Lines({"IF @qty Is Null", "\tSET @qty = ((0))", "", "INSERT INTO [sales].[Item] (",
                    "\tqty)", "Values (", "\t@qty)", "", "SET @id = SCOPE_IDENTITY()", ""})},
        });
}

// Select settles whether there is a key when the table is assigned; delete and update ask the
// table again at each OkToScript.
TEST(Builders, KeyPresenceIsReadAtAssignmentForSelectAndAtEachReadForTheOthers) {
    auto table = fake::Product();
    varnel::SelectProcedure select;
    varnel::DeleteProcedure del;
    varnel::UpdateProcedure update;
    select.Table(table);
    del.Table(table);
    update.Table(table);
    // Changed on the table the builders already hold, with no new call to Table, so a different
    // answer below can only come from asking the table again.
    table->SetKey(false);
    // The parameters and the WHERE must both stay as they were at assignment. If only one followed
    // the change, the statement could use an @id that isn't declared.
    EXPECT_EQ(select.Parameters(), "\t@id\tint");
    EXPECT_NE(select.SQLStatement().find("WHERE"), std::string::npos);
    EXPECT_FALSE(del.OkToScript());
    EXPECT_FALSE(update.OkToScript());
    // The refusal isn't remembered either: once the key is back, both builders accept the table
    // again.
    table->SetKey(true);
    EXPECT_TRUE(del.OkToScript());
    EXPECT_TRUE(update.OkToScript());

    auto keyless = fake::Log_();
    varnel::SelectProcedure keylessSelect;
    keylessSelect.Table(keyless);
    // The opposite direction: a key that appears after assignment adds no parameters to the
    // select.
    keyless->SetKey(true);
    EXPECT_EQ(keylessSelect.Parameters(), "");
}

// An error raised inside the catalogue must reach the caller of the builder as a platform::Error
// that still names the member that failed. Each row makes one member of the table, or of one of
// its columns, fail.
TEST(Builders, CatalogueErrorsPassUpUnchanged) {
    struct Case {
        const char* label;
        std::size_t column;  // failing column, or npos for the table
        const char* member;
    };
    // DRIDefault is set to fail on a column of Product, a table whose insert text does use a
    // default.
    const std::vector<Case> cases{
        {"column name", 1, "Name"},
        {"column type", 2, "PhysicalDatatype"},
        {"default", 1, "DRIDefault"},
        {"table columns", std::string::npos, "Columns"},
        {"table name", std::string::npos, "Name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto table = fake::Product();
        if (c.column == std::string::npos) {
            table->failingMember = c.member;
        } else {
            table->ColumnAt(c.column).failingMember = c.member;
        }
        varnel::InsertProcedure insert;
        // Stands outside the try, so an error thrown already at assignment would fail the test.
        // The error is expected from one of the three reads below.
        insert.Table(table);
        try {
            // The insert builder reads every member that can fail.
            insert.ProcedureName();
            insert.Parameters();
            insert.SQLStatement();
            // Reached only when all three reads succeed, which means that the failure was
            // swallowed or the member was never read.
            ADD_FAILURE() << "no error";
        } catch (const platform::Error& error) {
            // Looks for the member's name inside the description instead of comparing the whole
            // text, so the wording around it is free to change.
            EXPECT_NE(std::string(error.Description()).find(c.member), std::string::npos);
        }
    }
}

// A sales order header as today's sample databases have it: an identity key, a defaulted
// amount, a computed total, a rowversion and a GENERATED ALWAYS period column. The server fills
// the last three itself and refuses a statement that gives them a value.
std::shared_ptr<fake::FakeTable> SalesOrder() {
    using fake::Col;
    return std::make_shared<fake::FakeTable>(
        "SalesOrder",
        std::vector<Col>{Col("id", "int").Key().Identity(),
                         Col("SubTotal", "money").Default("((0.00))"), Col("TaxAmt", "money"),
                         Col("TotalDue", "money").Computed(), Col("Version", "timestamp"),
                         Col("ValidFrom", "datetime2").GeneratedAlways()});
}

// A computed column that is the key: a parameter where it finds the row, never where it would
// set it.
std::shared_ptr<fake::FakeTable> ComputedKey() {
    using fake::Col;
    // Unlike an identity key, this one is missing from the ordinary parameters of update and
    // insert, as the test below shows.
    return std::make_shared<fake::FakeTable>(
        "Coded", std::vector<Col>{Col("code", "char").Len(4).Key().Computed(), Col("a", "int"),
                                  Col("b", "int")});
}

// Column names whose parameter names meet: "a b" and "a_b" both give @a_b, "a_b_2" holds the
// first suffix, and "ORIGINAL_a_b" is what the old key of "a b" would be called.
std::shared_ptr<fake::FakeTable> Pairs() {
    using fake::Col;
    // The order matters: "a b" comes first and so gets the plain @a_b, which leaves "a_b" to look
    // for another name.
    return std::make_shared<fake::FakeTable>(
        "Pairs", std::vector<Col>{Col("a b", "int").Key(), Col("a_b", "varchar").Len(10),
                                  Col("a_b_2", "int"), Col("ORIGINAL_a_b", "int")});
}

// Two columns whose names differ only in letter case, as one variable name on a default install.
std::shared_ptr<fake::FakeTable> Cased() {
    using fake::Col;
    return std::make_shared<fake::FakeTable>(
        "Cased", std::vector<Col>{Col("Id", "int").Key(), Col("ID", "int")});
}

// Select lists all six columns of SalesOrder, while insert and update leave out TotalDue, Version
// and ValidFrom from both parameters and lists.
TEST(Builders, ColumnsTheServerFillsAreReadButNeverWritten) {
    Check<varnel::SelectProcedure>(
        "Select",
        {
            {"sales order", SalesOrder, "zk_SalesOrder_SELECT", true, "\t@id\tint",
             Lines({"SELECT", "\tid,", "\tSubTotal,", "\tTaxAmt,", "\tTotalDue,", "\tVersion,",
                    "\tValidFrom", "FROM \t[SalesOrder]", "WHERE\t\tid = @id"})},
            {"computed key", ComputedKey, "zk_Coded_SELECT", true, "\t@code\tchar(4)",
             Lines(
                 {"SELECT", "\tcode,", "\ta,", "\tb", "FROM \t[Coded]", "WHERE\t\tcode = @code"})},
        });
    Check<varnel::DeleteProcedure>(
        "Delete", {
                      {"computed key", ComputedKey, "zk_Coded_DELETE", true, "\t@code\tchar(4)",
                       Lines({"DELETE [Coded]", "WHERE\tcode = @code"})},
                  });
    // The two keys differ: the identity id keeps its @id parameter though it isn't set, but the
    // computed code has no @code at all, only @ORIGINAL_code to find the row.
    Check<varnel::UpdateProcedure>(
        "Update", {
                      {"sales order", SalesOrder, "zk_SalesOrder_UPDATE", true,
                       Lines({"\t@id\tint,", "\t@SubTotal\tmoney,", "\t@TaxAmt\tmoney,",
                              "\t@ORIGINAL_id\tint"}),
                       Lines({"UPDATE [SalesOrder] SET", "\tSubTotal = @SubTotal,",
                              "\tTaxAmt = @TaxAmt", "WHERE\tid = @ORIGINAL_id"})},
                      {"computed key", ComputedKey, "zk_Coded_UPDATE", true,
                       Lines({"\t@a\tint,", "\t@b\tint,", "\t@ORIGINAL_code\tchar(4)"}),
                       Lines({"UPDATE [Coded] SET", "\ta = @a,", "\tb = @b",
                              "WHERE\tcode = @ORIGINAL_code"})},
                  });
    // Coded has no identity, so its insert ends without SCOPE_IDENTITY() and the computed key
    // isn't handed back.
    Check<varnel::InsertProcedure>(
        "Insert", {
                      {"sales order", SalesOrder, "zk_SalesOrder_INSERT", true,
                       Lines({"\t@id\tint out,", "\t@SubTotal\tmoney out,", "\t@TaxAmt\tmoney"}),
                       Lines({"IF @SubTotal Is Null", "\tSET @SubTotal = ((0.00))", "",
                              "INSERT INTO [SalesOrder] (", "\tSubTotal,", "\tTaxAmt)", "Values (",
                              "\t@SubTotal,", "\t@TaxAmt)", "", "SET @id = SCOPE_IDENTITY()", ""})},
                      {"computed key", ComputedKey, "zk_Coded_INSERT", true,
                       Lines({"\t@a\tint,", "\t@b\tint"}),
                       Lines({"", "INSERT INTO [Coded] (", "\ta,", "\tb)", "Values (", "\t@a,",
                              "\t@b)", ""})},
                  });
}

// A parameter must have the same unique name where it is declared and where it is used, or the
// procedure would refer to an unknown or wrong variable.
TEST(Builders, ParameterNamesThatWouldMeetAreMadeUnique) {
    Check<varnel::SelectProcedure>(
        "Select", {
                      {"meeting names", Pairs, "zk_Pairs_SELECT", true, "\t@a_b\tint",
                       Lines({"SELECT", "\t[a b],", "\ta_b,", "\ta_b_2,", "\tORIGINAL_a_b",
                              "FROM \t[Pairs]", "WHERE\t\t[a b] = @a_b"})},
                  });
    Check<varnel::DeleteProcedure>(
        "Delete", {
                      {"meeting names", Pairs, "zk_Pairs_DELETE", true, "\t@a_b\tint",
                       Lines({"DELETE [Pairs]", "WHERE\t[a b] = @a_b"})},
                  });
    // For Pairs, "a b" takes @a_b. Column a_b then finds @a_b in use and @a_b_2 belonging to a
    // later column, so it gets @a_b_3. The old key would be @ORIGINAL_a_b, but a column owns that
    // name, so it becomes @ORIGINAL_a_b_2. For Cased, ID becomes @ID_2, because T-SQL would take
    // @Id and @ID as one variable under a case-insensitive collation.
    Check<varnel::UpdateProcedure>(
        "Update",
        {
            {"meeting names", Pairs, "zk_Pairs_UPDATE", true,
             Lines({"\t@a_b\tint,", "\t@a_b_3\tvarchar(10),", "\t@a_b_2\tint,",
                    "\t@ORIGINAL_a_b\tint,", "\t@ORIGINAL_a_b_2\tint"}),
             Lines({"UPDATE [Pairs] SET", "\t[a b] = @a_b,", "\ta_b = @a_b_3,", "\ta_b_2 = @a_b_2,",
                    "\tORIGINAL_a_b = @ORIGINAL_a_b", "WHERE\t[a b] = @ORIGINAL_a_b_2"})},
            {"names differing in case", Cased, "zk_Cased_UPDATE", true,
             Lines({"\t@Id\tint,", "\t@ID_2\tint,", "\t@ORIGINAL_Id\tint"}),
             Lines({"UPDATE [Cased] SET", "\tId = @Id,", "\tID = @ID_2",
                    "WHERE\tId = @ORIGINAL_Id"})},
        });
    // Insert has no old key values, so @ORIGINAL_a_b here is just the column of that name. In the
    // value list @a_b_3 stands second, opposite a_b.
    Check<varnel::InsertProcedure>(
        "Insert", {
                      {"meeting names", Pairs, "zk_Pairs_INSERT", true,
                       Lines({"\t@a_b\tint,", "\t@a_b_3\tvarchar(10),", "\t@a_b_2\tint,",
                              "\t@ORIGINAL_a_b\tint"}),
                       Lines({"", "INSERT INTO [Pairs] (", "\t[a b],", "\ta_b,", "\ta_b_2,",
                              "\tORIGINAL_a_b)", "Values (", "\t@a_b,", "\t@a_b_3,", "\t@a_b_2,",
                              "\t@ORIGINAL_a_b)", ""})},
                  });
}

// A read before any table is assigned, or the assignment of a null table, must end in a
// platform::Error that a caller can catch, not in a null dereference.
TEST(Builders, ReadingWithoutATableIsAnErrorNotACrash) {
    varnel::SelectProcedure select;
    varnel::DeleteProcedure del;
    varnel::UpdateProcedure update;
    varnel::InsertProcedure insert;
    // The list holds plain pointers to the builders above, which stay the owners; going through
    // the common interface lets one loop test all four.
    for (varnel::IProcedures* builder :
         std::vector<varnel::IProcedures*>{&select, &del, &update, &insert}) {
        EXPECT_THROW(builder->ProcedureName(), platform::Error);
        EXPECT_THROW(builder->SQLStatement(), platform::Error);
    }
    EXPECT_THROW(select.Table(nullptr), platform::Error);
}

}  // namespace
