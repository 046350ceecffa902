/*
 * Checks that the parameter names built for a table's columns and old keys are unique with letter
 * case ignored, and that suffixes are handed out in a fixed order. A slow reference search
 * computes the expected names, and one helper compares them with the real class column by column.
 * Hand-written cases pin the results and the reference at once, then drawn tables and one very
 * wide table rely on the reference for cases nobody wrote out. The last test asks for extra free
 * names on top of a finished table.
 */
#include "generator/builders/ParameterNames.h"

#include "FakeCatalogue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/AsciiCase.h"

namespace {

using fake::Col;

//! The names as the rule in ParameterNames.h states it, worked out the plain way: every later
//! name that meets an earlier one tries "_2", "_3", ... from 2 again until it finds a form that
//! no candidate and no name given out before has.
struct ExpectedNames {
    // Both vectors are indexed by column position, so entry i of each belongs to specs[i].
    std::vector<std::string> columns;
    // An entry stays an empty string where the column is no key.
    std::vector<std::string> originals;
};

// Puts all column names first and the old-key names after them, then renames in that order. The
// order decides who keeps the plain form: for "k" as key beside a column "ORIGINAL_k", the column
// keeps it and the old key gets "_2".
ExpectedNames Straightforward(const std::vector<Col>& specs) {
    ExpectedNames names;
    // Holds pointers into the two vectors so that a rename lands in the result directly. They stay
    // valid because originals is sized up front and columns is completely filled before the first
    // address is taken.
    std::vector<std::string*> order;
    names.originals.resize(specs.size());
    for (const Col& spec : specs) {
        names.columns.push_back(varnel::ParameterName(spec.name));
    }
    for (auto& name : names.columns) {
        order.push_back(&name);
    }
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].key) {
            names.originals[i] = varnel::ParameterName("ORIGINAL_" + specs[i].name);
            order.push_back(&names.originals[i]);
        }
    }
    // Counted on the lowercased form, so "Id" and "ID" are two uses of one name.
    std::map<std::string, int> uses;
    for (const std::string* name : order) {
        ++uses[platform::AsciiLower(*name)];
    }
    // Starts with every candidate, including those that come later in the order. That is why "a",
    // "a", "a_2" gives the second name "_3": "_2" belongs to the third column although it has not
    // been reached yet.
    std::set<std::string> taken;
    for (const auto& [folded, count] : uses) {
        taken.insert(folded);
    }
    std::set<std::string> claimed;
    for (std::string* name : order) {
        const std::string folded = platform::AsciiLower(*name);
        // A name used once keeps its form, and so does the first of several that meet; only the
        // later ones go on to the suffix search.
        if (uses[folded] == 1 || claimed.insert(folded).second) {
            continue;
        }
        for (int suffix = 2;; ++suffix) {
            const std::string candidate = *name + "_" + std::to_string(suffix);
            // The insert both tests and reserves the form, so the next name with the same base
            // finds it occupied. The lowercased form is stored, while the name itself keeps its
            // own case.
            if (taken.insert(platform::AsciiLower(candidate)).second) {
                *name = candidate;
                break;
            }
        }
    }
    return names;
}

// Compares the old-key name for non-key columns too, where the expected value is the empty string.
void ExpectSameAsStraightforward(const std::vector<Col>& specs) {
    const ExpectedNames expected = Straightforward(specs);
    const fake::FakeTable table("t", specs);
    const varnel::ParameterNames names(table);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(names.Column(i), expected.columns[i]) << "column " << i;
        EXPECT_EQ(names.Original(i), expected.originals[i]) << "old key of column " << i;
    }
}

// Builds plain int columns, none of them a key.
std::vector<Col> Columns(std::initializer_list<const char*> names) {
    std::vector<Col> specs;
    for (const char* name : names) {
        specs.emplace_back(name, "int");
    }
    return specs;
}

// Each case: the columns (a "*" in front marks a key column) and the parameters expected, the
// old-key names after the columns'.
TEST(ParameterNames, SuffixesSkipEveryNameTakenAndGoOnWhereTheyStopped) {
    // A traced case: in "a", "a_3", "a", "a", "a" the third column takes the free "_2", the fourth
    // finds "_2" and "_3" occupied and takes "_4", and the fifth takes "_5".
    const struct {
        const char* label;
        std::vector<std::string> columns;
        std::vector<std::string> expected;
    } cases[] = {
        {"a suffix that a real name has is passed over", {"a", "a_2", "a"}, {"@a", "@a_2", "@a_3"}},
        {"a real name after the renamed one keeps its form",
         {"a", "a", "a_2"},
         {"@a", "@a_3", "@a_2"}},
        {"suffixes go on past those given out",
         {"a", "a", "a", "a"},
         {"@a", "@a_2", "@a_3", "@a_4"}},
        {"a gap in the real names is filled in order",
         {"a", "a_3", "a", "a", "a"},
         {"@a", "@a_3", "@a_2", "@a_4", "@a_5"}},
        {"letter case meets, and the renamed name keeps its own case",
         {"Id", "ID", "id_2", "iD"},
         {"@Id", "@ID_3", "@id_2", "@iD_4"}},
        {"a name given out with a suffix meets a later suffixed name's base",
         {"a", "a", "a_2", "a_2"},
         {"@a", "@a_3", "@a_2", "@a_2_2"}},
        {"names that meet only after cleaning",
         {"a b", "a-b", "a_b", "a.b"},
         {"@a_b", "@a_b_2", "@a_b_3", "@a_b_4"}},
        {"old-key names come after the columns",
         {"*k", "ORIGINAL_k", "ORIGINAL_k_2"},
         {"@k", "@ORIGINAL_k", "@ORIGINAL_k_2", "@ORIGINAL_k_3"}},
        {"a digit tail that is no suffix of ours",
         {"a1", "a", "a1", "a_1"},
         {"@a1", "@a", "@a1_2", "@a_1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Col> specs;
        for (const std::string& column : c.columns) {
            // Reads the first character without a check, so a column name in the cases must not be
            // empty.
            if (column.front() == '*') {
                specs.push_back(Col(column.substr(1), "int").Key());
            } else {
                specs.emplace_back(column, "int");
            }
        }
        const fake::FakeTable table("t", specs);
        const varnel::ParameterNames names(table);
        std::vector<std::string> given;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            given.push_back(names.Column(i));
        }
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (specs[i].key) {
                given.push_back(names.Original(i));
            }
        }
        EXPECT_EQ(given, c.expected);
        // The reference has to agree with the hand-written list as well, so a mistake in the
        // reference itself shows up here and not only in the drawn tables.
        ExpectSameAsStraightforward(specs);
    }
}

// Many tables drawn from a few names that meet each other in every way the rule knows (case,
// cleaning, suffixes that real names hold, old-key names): each gets the names of the
// straightforward search.
TEST(ParameterNames, DrawnTablesGetTheNamesOfTheStraightforwardSearch) {
    const std::vector<std::string> pool = {
        "a",     "A",          "a_2",          "A_2",        "a 2",          "a_3",
        "a_2_2", "a-2",        "a b",          "a_b",        "a_b_2",        "b",
        "b_2",   "ORIGINAL_a", "ORIGINAL_a_2", "original a", "ORIGINAL_a_3", "a_10",
        "a_2_3", "a1"};
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 random(23);
    // Both bounds are inclusive, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> width(1, 12);
    std::bernoulli_distribution key(0.3);
    for (int round = 0; round < 3000; ++round) {
        std::vector<Col> specs;
        const int columns = width(random);
        for (int c = 0; c < columns; ++c) {
            Col column(pool[pick(random)], "int");
            if (key(random)) {
                column.Key();
            }
            specs.push_back(column);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameAsStraightforward(specs);
        if (::testing::Test::HasFailure()) {
            break;  // one table is enough to show the fault
        }
    }
}

// Thousands of columns that clean to one name: each gets the next suffix, as the plain search
// gives them.
TEST(ParameterNames, ManyColumnsOfOneNameTakeSuffixesInOrder) {
    // The real "x_5" and "x_7" leave holes in the run of suffixes. Column 0 keeps "@x", so the
    // added columns from index 3 on get 2, 3, 4, then 6 because 5 is occupied, then 8 because 7
    // is.
    std::vector<Col> specs = Columns({"x", "x_5", "x_7"});
    for (int c = 0; c < 1000; ++c) {
        specs.emplace_back(c % 2 == 0 ? "x" : "X", "int");
    }
    // A key at the very end adds one more "x" to rename, and an old-key name that meets nothing
    // and so stays without a suffix.
    specs.push_back(Col("x", "int").Key());
    ExpectSameAsStraightforward(specs);
    const fake::FakeTable table("t", specs);
    const varnel::ParameterNames names(table);
    EXPECT_EQ(names.Column(3), "@x_2");
    EXPECT_EQ(names.Column(5), "@x_4");
    EXPECT_EQ(names.Column(6), "@X_6");
    EXPECT_EQ(names.Column(7), "@x_8");
}

}  // namespace

namespace {

TEST(ParameterNames, FreeNamesAvoidEveryNameOfTheTableAndKeepTheirs) {
    // An entry of others is a parameter name already in use outside the table, written with its
    // "@".
    struct Case {
        const char* what;
        std::vector<Col> specs;
        const char* wanted;
        std::vector<std::string_view> others;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"free",
         {Col("id", "int").Key(), Col("v", "int")},
         "ORIGINAL_Version",
         {},
         "@ORIGINAL_Version"},
        {"a column's name, letter case aside",
         {Col("id", "int").Key(), Col("ROW", "int")},
         "row",
         {},
         "@row_2"},
        {"an old key's name",
         {Col("Version", "int").Key()},
         "ORIGINAL_Version",
         {},
         "@ORIGINAL_Version_2"},
        {"the suffix taken too",
         {Col("row", "int").Key(), Col("row_2", "int"), Col("Row", "int")},
         "row",
         {},
         "@row_4"},
        {"another free name", {Col("id", "int").Key()}, "row", {"@ROW"}, "@row_2"},
        {"made a parameter name", {Col("id", "int").Key()}, "Stamp Value", {}, "@Stamp_Value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fake::FakeTable table("t", c.specs);
        const varnel::ParameterNames names(table);
        // Taken before the free name is requested, so that the loop at the end can show that the
        // request renamed nothing in the table.
        std::vector<std::string> before;
        for (std::size_t i = 0; i < c.specs.size(); ++i) {
            before.push_back(names.Column(i) + "/" + names.Original(i));
        }
        // Only the first of the others is passed on, so a case can hold one such name at most. In
        // the case with "row", "row_2" and "Row" the third column already became "@Row_3", which
        // leaves "@row_4" as the first free form.
        EXPECT_EQ(c.others.empty() ? names.FreeName(c.wanted)
                                   : names.FreeName(c.wanted, {c.others.front()}),
                  c.expected);
        for (std::size_t i = 0; i < c.specs.size(); ++i) {
            EXPECT_EQ(names.Column(i) + "/" + names.Original(i), before[i]);
        }
    }
}

}  // namespace
