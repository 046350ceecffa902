/*
 * Writes small XML files into a fixture directory, loads them with DOMDocument and checks what can
 * be read back or why the load failed. The first tests walk from the document element to
 * attributes by position, descendants by tag name and joined text. The later ones cover refusals:
 * too many attributes in one start tag, DTDs and entities, oversized texts and files, and paths
 * that are not regular files. There Load returns a code, zero for usable, and Reason then gives
 * the explanation on one line. The last test checks that libxml2's global error handler survives a
 * load.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <sys/stat.h>
#include <unistd.h>

#include "deploy/DOMDocument.h"
#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> AllAttributes(const DOMElement& element) {
    std::vector<std::string> values;
    // The loop has no bound of its own: it ends because Attribute returns nothing for the first
    // position past the last attribute. An empty attribute value is still a value and does not
    // stop it.
    for (std::size_t i = 0;; ++i) {
        const std::optional<std::string> value = element.Attribute(i);
        if (!value) {
            return values;
        }
        values.push_back(*value);
    }
}

// GoogleTest creates a new fixture object for each test, so a document never carries over from one
// test to another; within a test, repeated loads share it.
class DOMDocumentTest : public ::testing::Test {
protected:
    //! Loads `xml`, expecting it to be usable.
    DOMElement Load(const std::string& xml) {
        // Not ASSERT_EQ, since a fatal assertion can't be used in a function that returns a value.
        // After a failed load the test goes on with whatever DocumentElement gives.
        EXPECT_EQ(document.Load(files.Write("doc.xml", xml)), 0) << xml;
        return document.DocumentElement();
    }

    FixtureDirectory files;
    DOMDocument document;
};

//! Attributes by position, in start-tag order, namespace declarations counted among them.
struct AttributeCase {
    const char* name;
    const char* startTag;
    std::vector<std::string> values;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const AttributeCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from DOMDocumentTest.
class AttributePositionTest : public DOMDocumentTest,
                              public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributePositionTest, ReadsValuesInSourceOrder) {
    // The cases give just the start tag, so their element must be called e to match this end tag.
    const DOMElement root = Load(std::string(GetParam().startTag) + "</e>");
    EXPECT_THAT(AllAttributes(root), ElementsAreArray(GetParam().values));
}

// Positions follow the source and not the kind of attribute: with a, xmlns, b, xmlns:p and p:c,
// the second value is "urn:d". A namespace declaration therefore shifts what comes after it. Line
// breaks and tabs within a value each arrive as one space, and references as the characters they
// stand for.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributePositionTest,
    ::testing::Values(
        AttributeCase{"None", "<e>", {}},
        AttributeCase{"NamesDoNotMatter", R"(<e z="1" a="2" m="3">)", {"1", "2", "3"}},
        AttributeCase{"DeclarationsInterleaved",
                      R"(<e a="1" xmlns="urn:d" b="2" xmlns:p="urn:p" p:c="3">)",
                      {"1", "urn:d", "2", "urn:p", "3"}},
        AttributeCase{
            "DeclarationFirst", R"(<e xmlns:q="urn:q" name="Sales">)", {"urn:q", "Sales"}},
        AttributeCase{"PrefixedAttributeBeforeItsDeclaration",
                      R"(<e q:a="1" xmlns:q="urn:q">)",
                      {"1", "urn:q"}},
        AttributeCase{"ReferencesResolved",
                      R"(<e a="x &amp; &#65;&#x42; &lt;&gt; &quot;&apos;">)",
                      {"x & AB <> \"'"}},
        AttributeCase{
            "ValueNormalisedAsXmlRequires", "<e a=\"one\ntwo\tthree\">", {"one two three"}},
        AttributeCase{"EmptyValue", R"(<e a="" b="x">)", {"", "x"}},
        AttributeCase{"Utf8Kept", "<e a=\"K\xC3\xA4se\">", {"K\xC3\xA4se"}}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return info.param.name; });

// The root is a T too, but its "0" must not appear. Names are compared as written, prefix and
// letter case included, so neither t nor p:T answers a search for T.
TEST_F(DOMDocumentTest, DescendantSearchIsInDocumentOrderAndLeavesOutTheStart) {
    const DOMElement root = Load(R"(<T n="0">
        <T n="1"><x><T n="2"/></x><T n="3"><T n="4"/></T></T>
        <t n="lower"/><p:T xmlns:p="urn:p" n="prefixed"/>
        <T n="5"/></T>)");

    std::vector<std::string> found;
    for (const DOMElement& element : root.GetElementsByTagName("T")) {
        found.push_back(*element.Attribute(0));
    }
    EXPECT_THAT(found, ElementsAre("1", "2", "3", "4", "5"));

    // Position 0 of this element is its xmlns:p declaration, which is why n is read at position 1.
    const std::vector<DOMElement> prefixed = root.GetElementsByTagName("p:T");
    ASSERT_EQ(prefixed.size(), 1u);
    EXPECT_EQ(prefixed[0].Attribute(1), "prefixed");
    EXPECT_EQ(prefixed[0].Name(), "p:T");

    // A search from an inner element stays inside it.
    const DOMElement one = root.GetElementsByTagName("T").at(0);
    // The first T holds those numbered 2, 3 and 4. The last one, 5, has no children, and its
    // search gives an empty list rather than an error.
    EXPECT_EQ(one.GetElementsByTagName("T").size(), 3u);
    EXPECT_TRUE(root.GetElementsByTagName("T").back().GetElementsByTagName("T").empty());
}

TEST_F(DOMDocumentTest, DeepNestingIsSearchedWithoutRecursion) {
    std::string xml;
    constexpr int kDepth = 200;  // within libxml2's default depth limit
    for (int i = 0; i < kDepth; ++i) {
        xml += "<T>";
    }
    for (int i = 0; i < kDepth; ++i) {
        xml += "</T>";
    }
    // One less than the depth, because the outermost T is the start of the search and is not
    // counted.
    EXPECT_EQ(Load(xml).GetElementsByTagName("T").size(), static_cast<std::size_t>(kDepth - 1));
}

// The pieces are joined without separators: "SELECT a", ",", " b", ",c", then the CDATA section
// and the resolved references. Comments and processing instructions contribute nothing, and markup
// characters inside CDATA stay plain text.
TEST_F(DOMDocumentTest, TextJoinsCharacterDataOfAllDescendants) {
    const DOMElement root = Load(
        "<P>SELECT a<!-- not this --><?pi not this?>,<b> b<i>,c</i></b>"
        "<![CDATA[ FROM t WHERE x < 1 & y]]> &amp;&#32;z</P>");
    EXPECT_EQ(root.Text(), "SELECT a, b,c FROM t WHERE x < 1 & y & z");
}

// One DOMDocument goes through a good load, four failing ones and another good one, so no failure
// may leave state behind that spoils a later load.
TEST_F(DOMDocumentTest, LoadReplacesTheDocumentAndReportsErrors) {
    Load("<First/>");
    EXPECT_EQ(document.DocumentElement().Name(), "First");

    EXPECT_NE(document.Load(files.Write("bad.xml", "<a><b></a>")), 0);
    EXPECT_NE(document.ErrorCode(), 0);
    EXPECT_EQ(document.Load(files.PathOf("missing.xml")), DOMDocument::kUnreadableFile);
    // This file is well-formed; it is refused only because it declares an entity.
    EXPECT_EQ(document.Load(files.Write("ent.xml", "<!DOCTYPE a [<!ENTITY e 'x'>]><a/>")),
              DOMDocument::kRefusedDeclarations);
    EXPECT_NE(document.Load(files.PathOf("")), 0);  // the fixture directory itself

    Load("<Second/>");
    EXPECT_EQ(document.DocumentElement().Name(), "Second");
}

// The single bytes E4, FC and DF of ISO-8859-1 each become two bytes of UTF-8, in attribute values
// and in text alike.
TEST_F(DOMDocumentTest, DeclaredEncodingIsDecodedToUtf8) {
    const DOMElement root =
        Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><e a=\"K\xE4se\">Gr\xFC\xDF</e>");
    EXPECT_EQ(root.Attribute(0), "K\xC3\xA4se");
    EXPECT_EQ(root.Text(), "Gr\xC3\xBC\xC3\x9F");
}

//! A start tag `<name` with `count` attributes (alternately prefixed p: and q:, as the ancestor
//! declares them, when `prefixed`).
std::string StartTag(const std::string& name, int count, bool prefixed) {
    std::string tag = "<" + name;
    for (int i = 0; i < count; ++i) {
        // The running number keeps the names distinct, since a repeated attribute would make the
        // document malformed before any limit mattered. With count 2 and prefixes, e gives <e
        // p:a0='v' q:a1='v', left open so that the caller can add "/>".
        tag += std::string(prefixed ? (i % 2 == 0 ? " p:" : " q:") : " ") + "a" +
               std::to_string(i) + "='v'";
    }
    return tag;
}

//! One document and how its load ends.
struct WideCase {
    const char* name;
    std::string xml;
    int expected;  // the error code of Load, 0 for usable
};

void PrintTo(const WideCase& c, std::ostream* os) {
    *os << c.name;
}

class WideStartTagTest : public DOMDocumentTest, public ::testing::WithParamInterface<WideCase> {};

TEST_P(WideStartTagTest, IsReadUpToTheLimitAndRefusedBeyondIt) {
    EXPECT_EQ(document.Load(files.Write("wide.xml", GetParam().xml)), GetParam().expected);
}

// Taken from DOMDocument so that the cases move with the limit. The reasons expected further down
// spell it out as 1,000 and would have to be changed by hand.
constexpr int kLimit = DOMDocument::kMaxAttributes;
// Declaring p and q on the root keeps the declarations out of the inner tag's count, so that tag
// can reach the limit exactly.
const std::string kRoot = R"(<r xmlns:p="urn:p" xmlns:q="urn:q">)";
// Well over the limit, so a check that merely counted equals signs would refuse documents that
// hold this text outside attribute syntax.
const std::string kMany(3 * kLimit, '=');

// The limit applies to one start tag: two tags with 1,000 attributes each are accepted. In
// DeclarationsCountAmongThem the name passed to StartTag carries an xmlns:p declaration, which
// together with 1,000 ordinary attributes makes 1,001. A quoted value full of equals signs remains
// a single attribute.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideStartTagTest,
    ::testing::Values(WideCase{"PrefixesDeclaredAroundUpToTheLimit",
                               kRoot + StartTag("p:e", kLimit, true) + "/></r>", 0},
                      WideCase{"OneMoreThanTheLimit",
                               kRoot + StartTag("e", kLimit + 1, true) + "/></r>",
                               DOMDocument::kTooManyAttributes},
                      WideCase{"DeclarationsCountAmongThem",
                               StartTag("e xmlns:p='urn:p'", kLimit, false) + "/>",
                               DOMDocument::kTooManyAttributes},
                      WideCase{"ManyTagsAtTheLimit",
                               kRoot + StartTag("e", kLimit, true) + "/>" +
                                   StartTag("e", kLimit, false) + "/></r>",
                               0},
                      WideCase{"EqualSignsOutsideStartTagsAreNotAttributes",
                               "<?pi " + kMany + "?><!-- " + kMany + " --><r a='" + kMany + "'>" +
                                   kMany + "<![CDATA[<x " + kMany + "]]></r>",
                               0},
                      // Refused for its DTD, not for the signs in it.
                      WideCase{"EqualSignsInADocumentTypeAreNotAttributes",
                               "<!DOCTYPE r [<!-- ' " + kMany + " --><!ELEMENT r ANY>]><r/>",
                               DOMDocument::kRefusedDeclarations},
                      WideCase{"UndeclaredPrefixStillRefused", kRoot + "<e p:a='1' x:b='2'/></r>",
                               XML_NS_ERR_UNDEFINED_NAMESPACE}),
    [](const ::testing::TestParamInfo<WideCase>& info) { return info.param.name; });

// The byte order mark FF FE announces little-endian UTF-16. Following each character with a zero
// byte encodes it correctly only because the document is pure ASCII. The limit has to hold for the
// decoded characters, whatever bytes the file uses.
TEST_F(DOMDocumentTest, WideStartTagInUtf16IsRefusedToo) {
    const std::string xml = StartTag("e", kLimit + 1, false) + "/>";
    std::string utf16 = "\xFF\xFE";
    for (const char c : xml) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(document.Load(files.Write("wide16.xml", utf16)), DOMDocument::kTooManyAttributes);
}

//! A file that cannot be used, and the reason that Load gives, whole: each names the cause and,
//! where there is one, the element and its place, on one line.
struct ReasonCase {
    const char* name;
    std::string content;  // written to the file, unless `path` names another
    int code;
    std::string reason;
    // Defaulted so that the other cases can leave it out; the character device is the only one
    // that names an existing path.
    std::string path = "";
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class ReasonTest : public DOMDocumentTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ReasonTest, NamesTheCauseOnOneLineAndPrintsNothing) {
    const ReasonCase& c = GetParam();
    // The file is written before the capture starts, so the captured text belongs to the load
    // alone.
    const std::string path = c.path.empty() ? files.Write("doc.xml", c.content) : c.path;
    ::testing::internal::CaptureStderr();
    const int code = document.Load(path);
    // Ends the capture, which must happen before another one can begin. By default libxml2 prints
    // its errors to standard error, so an error that the load fails to intercept shows up here.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "libxml2 printed by itself";
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(document.Reason(), c.reason);
}

// Columns count characters from 1, not bytes: in TooManyAttributesAfterWideCharacters ten
// characters precede the P element, which gives column 11, though they take twelve bytes. In those
// two cases substr(1) drops the "<" that StartTag puts before its empty name, leaving only the
// attributes. A refused declaration is placed where the parser stands when it refuses: column 13
// is the [ of the DOCTYPE and column 15 the > that ends the entity.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReasonTest,
    ::testing::Values(
        ReasonCase{"TooManyAttributes",
                   "<r>\n  <Database " + StartTag("", kLimit + 1, false).substr(1) + "/></r>",
                   DOMDocument::kTooManyAttributes,
                   "refused at line 2 column 3: the element Database has more than 1,000 "
                   "attributes"},
        ReasonCase{"TooManyAttributesAfterWideCharacters",
                   "<r a='\xC3\xA4\xC3\xA4'><P\xC3\xA4" +
                       StartTag("", kLimit + 1, false).substr(1) + "/></r>",
                   DOMDocument::kTooManyAttributes,
                   "refused at line 1 column 11: the element P\xC3\xA4 has more than 1,000 "
                   "attributes"},
        ReasonCase{"InternalDtd", "<?xml version='1.0'?>\n<!DOCTYPE r [\n<!ELEMENT r ANY>]>\n<r/>",
                   DOMDocument::kRefusedDeclarations,
                   "refused at line 2 column 13: it declares a DTD for the element r"},
        // A declaration refused for itself is named before the DTD around it.
        ReasonCase{"EntityInAnInternalDtd", "<!DOCTYPE r [\n<!ENTITY e 'x'>]><r/>",
                   DOMDocument::kRefusedDeclarations,
                   "refused at line 2 column 15: it declares an entity"},
        ReasonCase{"CharacterDevice", "", DOMDocument::kUnreadableFile,
                   "it is not a regular file but a character device", "/dev/zero"},
        ReasonCase{"Empty", "", XML_ERR_DOCUMENT_EMPTY, "it is empty"},
        // libxml2's own message has two lines here.
        ReasonCase{"NotUtf8", "<r a=\"K\xE4se\"/>", XML_ERR_INVALID_CHAR,
                   "not well-formed at line 1 column 8: Input is not proper UTF-8, indicate "
                   "encoding ! Bytes: 0xE4 0x73 0x65 0x22"},
        ReasonCase{"TextWithoutMarkup", "hello", XML_ERR_DOCUMENT_EMPTY,
                   "not well-formed at line 1 column 1: Start tag expected, '<' not found"},
        // libxml2 names no line for the open tag in this mode ("Table line 0").
        ReasonCase{"MismatchedTagNamesTheLineOfItsStartTag",
                   "<R>\n<Database name=\"d\"><Table name=\"t\">\n</Tabel></Database></R>",
                   XML_ERR_TAG_NAME_MISMATCH,
                   "not well-formed at line 3 column 9: Opening and ending tag mismatch: Table "
                   "line 2 and Tabel"}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// libxml2 said this one on standard error by itself, with a line of the file, and the reason
// then was a later error, "Extra content at the end of the document".
TEST_F(DOMDocumentTest, TextOverTheLibraryLimitNamesItsElement) {
    // One byte more than libxml2 allows in a single text without its option for huge documents.
    // Only the two ends of the reason are checked below, so the exact column is left open.
    const std::string path = files.Write(
        "huge.xml", "<r>\n<Database name='d'><Procedure name='p'>" +
                        std::string(XML_MAX_TEXT_LENGTH + 1, 'x') + "</Procedure></Database></r>");
    ::testing::internal::CaptureStderr();
    EXPECT_NE(document.Load(path), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(document.Reason(), ::testing::StartsWith("refused at line 2 column "));
    EXPECT_THAT(document.Reason(),
                ::testing::EndsWith(": the text in the element Procedure is longer than "
                                    "10,000,000 bytes, the most that one text may hold"));
}

TEST_F(DOMDocumentTest, PipeIsRefusedWithoutWaitingForAWriter) {
    const std::string pipe = files.PathOf("pipe.xml");
    // Fatal because without the pipe the path would not exist, and Load would fail for a different
    // reason.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
    // does so here, so a load that simply opened the path would hang instead of failing.
    EXPECT_EQ(document.Load(pipe), DOMDocument::kUnreadableFile);
    EXPECT_EQ(document.Reason(), "it is not a regular file but a pipe");
}

TEST_F(DOMDocumentTest, FileOverTheSizeLimitIsRefusedUnread) {
    const std::string large = files.Write("large.xml", "<r/>");
    // One byte over the limit. The added part reads as zeros, but the size alone must decide.
    std::filesystem::resize_file(large, DOMDocument::kMaxFileBytes + 1);  // sparse: nothing written
    EXPECT_EQ(document.Load(large), DOMDocument::kUnreadableFile);
    EXPECT_EQ(document.Reason(),
              "it is larger than 268,435,456 bytes (256 MiB), the most that a description file "
              "may hold");
    // Four bytes are exactly the original "<r/>", so the same path loads once its size is
    // acceptable.
    std::filesystem::resize_file(large, 4);
    EXPECT_EQ(document.Load(large), 0) << document.Reason();
}

// At namespace scope because the handler is a plain function and its context pointer is needed for
// the comparison below.
std::vector<int> othersErrors;

void OthersHandler(void*, xmlErrorPtr error) {
    othersErrors.push_back(error->code);
}

// The handler and its context are global settings of libxml2. A load has to collect its own errors
// without passing them to this handler, and both settings must be in place again afterwards, even
// when the load fails.
TEST_F(DOMDocumentTest, ErrorHandlersOfTheProgramAreKeptAndNotCalled) {
    int context = 0;
    xmlSetStructuredErrorFunc(&context, OthersHandler);
    othersErrors.clear();
    EXPECT_NE(document.Load(files.Write("bad.xml", "<a><b></a>")), 0);
    EXPECT_TRUE(othersErrors.empty());
    EXPECT_EQ(xmlStructuredError, &OthersHandler);
    EXPECT_EQ(xmlStructuredErrorContext, &context);
    // Without this, later tests would keep a handler whose context points to a dead local
    // variable. The checks above are non-fatal, so a failing one doesn't skip it.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
}  // namespace brindle::test
