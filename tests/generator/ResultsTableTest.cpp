/*
 * Exercises a table of text results that is filled one pending row at a time: AddNew begins a row,
 * SetField writes to it and Update commits it, after which it is read by index. The first tests
 * cover field order, null against empty text, cutting to a maximum length and the errors for wrong
 * names or a missing row. The rest attach small observers that record what they are told, and
 * check the order of notifications, the release of a field after commit, and observers that detach
 * in the middle of a notification.
 */
#include "generator/ResultsTable.h"

#include "generator/ResultsTableObserver.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using varnel::ResultsTable;

TEST(ResultsTable, FieldsComeInTheirOrderWithTheirMaximumLengths) {
    // The order matters as much as the lengths: a field's position here is the index that
    // FieldIndex returns, that RowAt rows are read by and that observers receive.
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"TableName", 255}, {"Select", 6},    {"Insert", 6},   {"Update", 6},
        {"Delete", 6},      {"Script", 8000}, {"Error", 8000},
    };
    const auto& fields = ResultsTable::Fields();
    // Stops the test on a different count, since the loop below indexes both lists by the same i.
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fields[i].name, expected[i].first);
        EXPECT_EQ(fields[i].maxLength, expected[i].second);
        EXPECT_EQ(ResultsTable::FieldIndex(expected[i].first), i);
    }
}

// Null means never written, while an empty string is a written value; the difference has to
// survive the commit, so it is checked on the pending row and again on the stored one.
TEST(ResultsTable, UnwrittenFieldIsNullAndEmptyTextIsNot) {
    ResultsTable table;
    table.AddNew();
    table.SetField("Select", "");
    EXPECT_EQ(table.Field("Delete"), std::nullopt);
    ASSERT_TRUE(table.Field("Select").has_value());
    EXPECT_EQ(*table.Field("Select"), "");
    table.Update();
    ASSERT_EQ(table.RowCount(), 1u);
    const auto& row = table.RowAt(0);
    EXPECT_EQ(row[ResultsTable::FieldIndex("Select")], std::optional<std::string>(""));
    for (const auto* name : {"TableName", "Insert", "Update", "Delete", "Script", "Error"}) {
        EXPECT_EQ(row[ResultsTable::FieldIndex(name)], std::nullopt) << name;
    }
}

TEST(ResultsTable, RowsKeepTheirOrderAndANewRowStartsNull) {
    ResultsTable table;
    for (const auto* name : {"a", "b", "c"}) {
        table.AddNew();
        // The previous pass wrote this field and committed, so a value left over from that row
        // would show here.
        EXPECT_EQ(table.Field("TableName"), std::nullopt);
        table.SetField("TableName", name);
        table.Update();
    }
    ASSERT_EQ(table.RowCount(), 3u);
    EXPECT_EQ(table.RowAt(0)[0], "a");
    EXPECT_EQ(table.RowAt(2)[0], "c");
}

// A second AddNew without an Update in between is no error. It discards the pending row, and only
// the second one counts as a row.
TEST(ResultsTable, RowBegunAgainDropsTheUncommittedOne) {
    ResultsTable table;
    table.AddNew();
    table.SetField("TableName", "dropped");
    table.AddNew();
    EXPECT_EQ(table.Field("TableName"), std::nullopt);
    table.SetField("TableName", "kept");
    table.Update();
    ASSERT_EQ(table.RowCount(), 1u);
    EXPECT_EQ(table.RowAt(0)[0], "kept");
}

// The limit counts UTF-8 characters and not bytes. Seven euro signs are 21 bytes, and a field of
// six characters keeps 18 of them.
TEST(ResultsTable, LongValuesAreCutToTheMaximumInCharacters) {
    const std::string euro = "\xE2\x82\xAC";  // one character, three bytes
    std::string euros;
    for (int i = 0; i < 7; ++i) {
        euros += euro;
    }
    struct Case {
        const char* field;
        std::string value;
        std::string stored;
    };
    const std::vector<Case> cases{
        {"Select", "Create", "Create"},
        {"Select", "Created", "Create"},
        {"Delete", euros, euros.substr(0, 6 * euro.size())},
        // A cut after five ASCII letters must not keep half of the euro sign.
        {"Update", "abcde" + euro + "x", "abcde" + euro},
        {"Insert", "abcdef" + euro, "abcdef"},
        {"TableName", std::string(300, 't'), std::string(255, 't')},
        {"Script", std::string(8001, 's'), std::string(8000, 's')},
        {"Error", std::string(8000, 'e'), std::string(8000, 'e')},
        {"Error", "", ""},
    };
    // Reads the pending row without an Update, which shows that the cut happens no later than the
    // read and does not wait for the commit.
    for (const auto& c : cases) {
        ResultsTable table;
        table.AddNew();
        table.SetField(c.field, c.value);
        EXPECT_EQ(table.Field(c.field), c.stored) << c.field << " " << c.value.size();
    }
}

// With the check length the outcome fields hold seven characters instead of six, so "missing" fits
// whole and "differsx" loses its last letter.
TEST(ResultsTable, ACheckTableHoldsSevenCharacterOutcomesAndNoMore) {
    struct Case {
        std::string field;
        std::string value;
        std::string stored;
    };
    const std::vector<Case> cases{
        {"Select", "missing", "missing"},
        {"Insert", "differs", "differs"},
        {"Update", "differsx", "differs"},
        {"Delete", "same", "same"},
        // Only the outcome fields are wider.
        {"TableName", std::string(300, 't'), std::string(255, 't')},
    };
    for (const auto& c : cases) {
        ResultsTable table(ResultsTable::kCheckOutcomeLength);
        table.AddNew();
        table.SetField(c.field, c.value);
        EXPECT_EQ(table.Field(c.field), c.stored) << c.field << " " << c.value;
    }
}

TEST(ResultsTable, UnknownFieldOrNoRowIsAnError) {
    ResultsTable table;
    // The field name is valid in these calls, so the missing pending row is the cause of the
    // error.
    EXPECT_THROW(table.SetField("Select", "x"), platform::Error);
    EXPECT_THROW(table.Field("Select"), platform::Error);
    EXPECT_THROW(table.Update(), platform::Error);
    table.AddNew();
    // Names must match exactly: a different letter case, a trailing space and an empty name are
    // all refused.
    for (const auto* name : {"select", "Procedure", "", "TableName "}) {
        EXPECT_THROW(table.SetField(name, "x"), platform::Error) << name;
        EXPECT_THROW(table.Field(name), platform::Error) << name;
        EXPECT_THROW(ResultsTable::FieldIndex(name), platform::Error) << name;
    }
    // The refused writes left the row pending, so it commits as a row of nulls. The second Update
    // has no row to commit and must not add one.
    table.Update();
    EXPECT_THROW(table.Update(), platform::Error);
    EXPECT_EQ(table.RowCount(), 1u);
}

// Turns each notification into a short string, so that a test can compare the whole sequence,
// order included, with one list.
class Recorder : public varnel::ResultsTableObserver {
public:
    void RowBegun() override { events.push_back("begun"); }
    void PendingFieldWritten(std::size_t field) override {
        events.push_back("field " + std::to_string(field));
    }
    void RowCommitted(std::size_t row) override { events.push_back("row " + std::to_string(row)); }
    std::vector<std::string> events;
};

// Field 0 is TableName and field 6 is Error. The second recorder is removed after the first
// commit, so it holds just the first four events, while the first one goes on to hear of the empty
// row 1.
TEST(ResultsTable, ObserversAreToldOfEveryChange) {
    ResultsTable table;
    Recorder first;
    Recorder second;
    table.AddObserver(&first);
    table.AddObserver(&second);
    table.AddObserver(&first);  // registering twice does not tell twice
    table.AddNew();
    table.SetField("TableName", "t");
    table.SetField("Error", "e");
    table.Update();
    table.RemoveObserver(&second);
    table.AddNew();
    table.Update();
    const std::vector<std::string> expected{"begun", "field 0", "field 6",
                                            "row 0", "begun",   "row 1"};
    EXPECT_EQ(first.events, expected);
    EXPECT_EQ(second.events, std::vector<std::string>(expected.begin(), expected.begin() + 4));
}

// The field name is refused before observers are told, so the recorder holds nothing but the start
// of the row.
TEST(ResultsTable, FailedWriteTellsNobody) {
    ResultsTable table;
    Recorder recorder;
    table.AddObserver(&recorder);
    table.AddNew();
    EXPECT_THROW(table.SetField("Nope", "x"), platform::Error);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"begun"});
}

// Reads the Script field of each row as it is committed.
class ScriptReader : public varnel::ResultsTableObserver {
public:
    explicit ScriptReader(const ResultsTable& table) : table_(table) {}
    // Reads the row back from the table inside the notification. This works only if the row is
    // stored before observers are told, and it sees a released field only if the release comes
    // after them.
    void RowCommitted(std::size_t row) override {
        seen.push_back(table_.RowAt(row)[ResultsTable::FieldIndex("Script")]);
    }
    std::vector<std::optional<std::string>> seen;

private:
    // Held by reference, so the table has to outlive the reader.
    const ResultsTable& table_;
};

// Releasing affects rows committed after the request: row 0 was committed before it and keeps its
// script, while row 1 loses its script once the observers have read it. Other fields of row 1
// stay.
TEST(ResultsTable, FieldReleasedOnCommitIsReadByObserversThenNull) {
    ResultsTable table;
    ScriptReader reader(table);
    table.AddObserver(&reader);
    table.AddNew();
    table.SetField("Script", "kept");
    table.Update();
    EXPECT_THROW(table.ReleaseOnCommit("Nope"), platform::Error);
    table.ReleaseOnCommit("Script");
    table.AddNew();
    table.SetField("TableName", "t");
    table.SetField("Script", "first");
    // Written twice so that the observer can be shown to get the last value of the pending row.
    table.SetField("Script", "first and second");
    EXPECT_EQ(table.Field("Script"), "first and second");  // the pending row keeps it
    table.Update();
    EXPECT_EQ(reader.seen, (std::vector<std::optional<std::string>>{"kept", "first and second"}));
    EXPECT_EQ(table.RowAt(0)[ResultsTable::FieldIndex("Script")], "kept");
    EXPECT_EQ(table.RowAt(1)[ResultsTable::FieldIndex("Script")], std::nullopt);
    EXPECT_EQ(table.RowAt(1)[ResultsTable::FieldIndex("TableName")], "t");
}

// Detaches itself and one other observer from inside the commit notification, which changes the
// table's observer list while the table is going through it.
class SelfRemover : public varnel::ResultsTableObserver {
public:
    SelfRemover(ResultsTable& table, varnel::ResultsTableObserver* other)
        : table_(table), other_(other) {}
    void RowCommitted(std::size_t) override {
        ++calls;
        table_.RemoveObserver(this);
        table_.RemoveObserver(other_);
    }
    int calls = 0;

private:
    ResultsTable& table_;
    varnel::ResultsTableObserver* other_;
};

// The remover is registered first, so its turn comes before the recorder's. The second row shows
// that both removals last: the remover's count stays at 1 and the recorder gets no second start of
// a row.
TEST(ResultsTable, ObserverMayDetachWhileBeingTold) {
    ResultsTable table;
    Recorder later;
    SelfRemover remover(table, &later);
    table.AddObserver(&remover);
    table.AddObserver(&later);
    table.AddNew();
    table.Update();
    table.AddNew();
    table.Update();
    EXPECT_EQ(remover.calls, 1);
    // Removed before its turn came, so it hears of the row begun only.
    EXPECT_EQ(later.events, std::vector<std::string>{"begun"});
}

TEST(ResultsTable, ObserversDetachedWhileOthersAreToldHearNoMoreHoweverManyThereAre) {
    // Few observers and many are walked differently; either way a removed one hears no more.
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{8}}) {
        ResultsTable table;
        // Sized once and never grown, because the table and the remover keep the addresses of its
        // elements.
        std::vector<Recorder> recorders(count);
        // The remover takes out the last recorder, the one furthest from its turn when the removal
        // happens.
        SelfRemover remover(table, &recorders.back());
        table.AddObserver(&remover);
        for (Recorder& recorder : recorders) {
            table.AddObserver(&recorder);
        }
        table.AddNew();
        table.Update();
        // The recorders in between must still hear of the commit, although the remover ahead of
        // them has left the list. With a count of 1 the loop has no pass, as the single recorder
        // is the removed one.
        for (std::size_t r = 0; r + 1 < count; ++r) {
            EXPECT_EQ(recorders[r].events, (std::vector<std::string>{"begun", "row 0"}))
                << count << " observers, observer " << r;
        }
        EXPECT_EQ(recorders.back().events, std::vector<std::string>{"begun"}) << count;
    }
}

}  // namespace
