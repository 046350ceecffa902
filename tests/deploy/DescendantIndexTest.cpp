/*
 * Checks that an index built once over an XML tree answers a search by tag name as the element's
 * own search does, with the same elements in the same order. The fixture writes a document to disk
 * and loads it; ExpectSameAsSearches then builds one index from the root and compares the two
 * kinds of search from many starting elements. A hand-written tree and a series of random ones go
 * through that comparison. The deep chain is checked by counts instead, which follow from its
 * depth.
 */
#include "deploy/DescendantIndex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "deploy/DOMDocument.h"
#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

// Note, p:Table and table are left out here but searched for below, so the index must also answer
// rightly for a name it was not built with.
const std::vector<std::string> kIndexed = {"Database", "Table", "Field", "Procedure"};
// The names searched for: the indexed ones, one that is not, and near misses of an indexed one.
const std::vector<std::string> kSearched = {"Database", "Table",   "Field", "Procedure",
                                            "Note",     "p:Table", "table"};

// Each element's "id" attribute, in the order given.
std::vector<std::string> Ids(const std::vector<DOMElement>& elements) {
    std::vector<std::string> ids;
    for (const DOMElement& element : elements) {
        // Attribute(0) goes by position, so id has to be an element's first attribute. Two
        // elements without attributes would both read "?" and look alike.
        ids.push_back(element.Attribute(0).value_or("?"));
    }
    return ids;
}

class DescendantIndexTest : public ::testing::Test {
protected:
    DOMElement Load(const std::string& xml) {
        EXPECT_EQ(document.Load(files.Write("doc.xml", xml)), 0) << xml;
        return document.DocumentElement();
    }

    //! Every search the index answers, from the root and from every element of every searched
    //! name (indexed or not), gives what the element's own search gives.
    void ExpectSameAsSearches(const DOMElement& root) {
        // The index is built from the root only, while the starts lie at many depths, so each
        // answer must be narrowed to what stands below its start.
        const DescendantIndex index(root, kIndexed);
        std::vector<DOMElement> starts = {root};
        for (const std::string& name : kSearched) {
            for (const DOMElement& element : root.GetElementsByTagName(name)) {
                starts.push_back(element);
            }
        }
        for (const DOMElement& start : starts) {
            for (const std::string& name : kSearched) {
                SCOPED_TRACE(start.Name() + " " + start.Attribute(0).value_or("root") + ": " +
                             name);
                EXPECT_EQ(Ids(index.GetElementsByTagName(start, name)),
                          Ids(start.GetElementsByTagName(name)));
            }
        }
    }

    FixtureDirectory files;
    DOMDocument document;
};

TEST_F(DescendantIndexTest, FindsWhatTheSearchFindsInTheSameOrder) {
    const DOMElement root = Load(R"(<Database id="root" xmlns:p="urn:p">
        <Database id="d1">
          <Table id="t1"><Field id="f1"/><Note id="n1"><Field id="f2"/>text<!-- c --></Note>
            <Table id="t2"><Field id="f3"/><Procedure id="p1">SELECT <b id="b1"/>1</Procedure>
              <Database id="d2"><Table id="t3"/></Database></Table>
            <Field id="f4"/></Table>
          <p:Table id="x1"><Field id="f5"/></p:Table><table id="x2"><Field id="f6"/></table>
          <Procedure id="p2"><Table id="t4"><Field id="f7"/></Table></Procedure>
        </Database>
        <Table id="t5"><Field id="f8"/></Table>
        <Database id="d3"/>
      </Database>)");
    ExpectSameAsSearches(root);

    // Spot checks of what the comparison rests on.
    const DescendantIndex index(root, kIndexed);
    const DOMElement d1 = root.GetElementsByTagName("Database").at(0);
    // t5 is absent because it follows the end of d1; t3 counts although a nested Database holds
    // it, and t4 although a Procedure does.
    EXPECT_THAT(Ids(index.GetElementsByTagName(d1, "Table")),
                ::testing::ElementsAre("t1", "t2", "t3", "t4"));
    // The root is a Database too, but a search leaves out the element it starts from.
    EXPECT_THAT(Ids(index.GetElementsByTagName(root, "Database")),
                ::testing::ElementsAre("d1", "d2", "d3"));
    const DOMElement t1 = root.GetElementsByTagName("Table").at(0);
    EXPECT_THAT(Ids(index.GetElementsByTagName(t1, "Field")),
                ::testing::ElementsAre("f1", "f2", "f3", "f4"));
}

TEST_F(DescendantIndexTest, DrawnTreesGiveTheSearchesAnswers) {
    // The fixed seed repeats the same trees on each run with one standard library; another may
    // draw different ones, as the algorithm of uniform_int_distribution is left to the
    // implementation.
    std::mt19937 random(7);
    const std::vector<std::string> names = {"Database", "Table",   "Field", "Procedure",
                                            "Note",     "p:Table", "table"};
    std::uniform_int_distribution<std::size_t> pickName(0, names.size() - 1);
    std::uniform_int_distribution<int> action(0, 9);
    for (int round = 0; round < 40; ++round) {
        std::string xml = "<Root xmlns:p=\"urn:p\">";
        std::vector<std::string> open;
        int id = 0;
        for (int step = 0; step < 300; ++step) {
            // 0 to 3 opens an element, 4 and 5 close one, 6 and 7 add an empty one, 8 adds text
            // and 9 a comment. Two cases fall through: with 60 open, 0 to 3 closes one instead,
            // and with none open, 4 and 5 add an empty element.
            const int a = action(random);
            if (a < 4 && open.size() < 60) {
                open.push_back(names[pickName(random)]);
                xml += "<" + open.back() + " id=\"e" + std::to_string(id++) + "\">";
            } else if (a < 6 && !open.empty()) {
                xml += "</" + open.back() + ">";
                open.pop_back();
            } else if (a < 8) {
                xml += "<" + names[pickName(random)] + " id=\"e" + std::to_string(id++) + "\"/>";
            } else {
                xml += a == 8 ? "text " : "<!-- comment -->";
            }
        }
        while (!open.empty()) {
            xml += "</" + open.back() + ">";
            open.pop_back();
        }
        xml += "</Root>";
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameAsSearches(Load(xml));
        if (HasFailure()) {
            break;  // one tree shows the fault
        }
    }
}

TEST_F(DescendantIndexTest, DeepNestingIsIndexedWithoutRecursion) {
    std::string xml = "<Root>";
    constexpr int kDepth = 250;  // within libxml2's default depth limit
    for (int i = 0; i < kDepth; ++i) {
        xml += (i % 2 == 0 ? "<Database id=\"" : "<Table id=\"") + std::to_string(i) + "\">";
    }
    for (int i = kDepth - 1; i >= 0; --i) {
        xml += i % 2 == 0 ? "</Database>" : "</Table>";
    }
    const DOMElement root = Load(xml + "</Root>");
    const DescendantIndex index(root, kIndexed);
    const std::vector<DOMElement> databases = index.GetElementsByTagName(root, "Database");
    // The even numbers from 0 to 248 are Databases, 125 in all. This must be an ASSERT because the
    // lines below index into the list.
    ASSERT_EQ(databases.size(), static_cast<std::size_t>(kDepth / 2));
    EXPECT_EQ(index.GetElementsByTagName(databases[0], "Table").size(),
              static_cast<std::size_t>(kDepth / 2));
    // databases[10] has id 20, so the Databases below it are 22 to 248: 125 - 11 = 114.
    EXPECT_EQ(index.GetElementsByTagName(databases[10], "Database").size(),
              static_cast<std::size_t>(kDepth / 2 - 11));
    EXPECT_EQ(index.GetElementsByTagName(databases.back(), "Table").size(), 1u);
}

}  // namespace
}  // namespace brindle::test
