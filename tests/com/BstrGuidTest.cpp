// BSTRs, their UTF-8 conversions and the string form of GUIDs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/UniqueBstr.h"
#include "platform/com/oleauto.h"

namespace {

using platform::com::UniqueBstr;

// A scan for the terminator would stop after the first character, so the NUL in the middle shows
// that the length comes from the prefix. The prefix counts bytes without the final NUL: three
// 2-byte units make 6, while SysStringLen gives 3.
TEST(Bstr, KeepsItsLengthInThePrefixAndEndsInNul) {
    const char16_t text[] = {u'a', 0, u'b'};
    UniqueBstr bstr(SysAllocStringLen(text, 3));
    ASSERT_NE(bstr.Get(), nullptr);
    EXPECT_EQ(SysStringLen(bstr.Get()), 3u);
    EXPECT_EQ(SysStringByteLen(bstr.Get()), 6u);
    std::uint32_t prefix = 0;
    // The length sits in the four bytes just before the address a BSTR points at; memcpy reads
    // them without breaking aliasing rules.
    std::memcpy(&prefix, reinterpret_cast<const char*>(bstr.Get()) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(bstr.Get()[1], 0);
    EXPECT_EQ(bstr.Get()[2], u'b');
    // Index 3 lies past the counted length and is readable only because the allocation adds a
    // terminator.
    EXPECT_EQ(bstr.Get()[3], 0);
}

TEST(Bstr, NullAndEmptyAreDistinctButBothHaveLengthZero) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    UniqueBstr empty(SysAllocString(u""));
    ASSERT_NE(empty.Get(), nullptr);
    EXPECT_EQ(empty.Length(), 0u);
    // A null source with a length still allocates; the four units must read as zero, not as
    // leftover memory.
    UniqueBstr zeroed(SysAllocStringLen(nullptr, 4));
    ASSERT_NE(zeroed.Get(), nullptr);
    EXPECT_EQ(zeroed.Length(), 4u);
    EXPECT_EQ(std::u16string(zeroed.Get(), 4), std::u16string(4, u'\0'));
}

// A moved-from owner holds null, so its destructor has nothing to free. Moving back covers
// assignment to an owner already emptied.
TEST(Bstr, OwnerMovesWithoutDoubleFree) {
    UniqueBstr first = UniqueBstr::FromUtf8("server");
    UniqueBstr second = std::move(first);
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Utf8(), "server");
    first = std::move(second);
    EXPECT_EQ(first.Utf8(), "server");
    *first.Put() = SysAllocString(u"other");  // Put frees the old text first
    EXPECT_EQ(first.Utf8(), "other");
}

// The two texts are the same characters in two encodings, each serving as input in one direction
// and as the expected result in the other.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

std::ostream& operator<<(std::ostream& out, const Utf8Case& c) {
    return out << c.name;
}

class Utf8Conversion : public testing::TestWithParam<Utf8Case> {};

// Checking the UTF-16 midway keeps two conversion errors that cancel out from passing. The buffers
// have different owners: free for the UTF-8 text, SysFreeString for the BSTR.
TEST_P(Utf8Conversion, RoundTrips) {
    BSTR bstr = ComBstrFromUtf8(GetParam().utf8.c_str());
    EXPECT_EQ(std::u16string(bstr, SysStringLen(bstr)), GetParam().utf16);
    char* back = ComBstrToUtf8(bstr);
    EXPECT_EQ(std::string(back), GetParam().utf8);
    std::free(back);
    SysFreeString(bstr);
}

// U+20AC turns three bytes into one unit, while U+1F600 turns four bytes into a surrogate pair, so
// its BSTR has length 2.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Conversion,
    testing::Values(Utf8Case{"Empty", "", u""}, Utf8Case{"Ascii", "Sales;DB", u"Sales;DB"},
                    Utf8Case{"TwoBytes", "K\xC3\xB6ln", u"K\u00F6ln"},
                    Utf8Case{"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
                    Utf8Case{"SurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"}),
    [](const auto& info) { return info.param.name; });

// A BSTR conversion has no way to fail, so invalid UTF-8 is replaced rather than refused.
TEST(Bstr, InvalidUtf8BecomesReplacementCharacters) {
    // The stray byte 0x80 becomes one U+FFFD and the z after it survives. The cut-off sequence E2
    // 82 becomes a single U+FFFD, not one for each byte.
    const std::vector<std::pair<std::string, std::u16string>> cases{
        {"a\x80z", u"a\uFFFDz"},
        {"a\xE2\x82", u"a\uFFFD"},
    };
    for (const auto& [utf8, utf16] : cases) {
        const UniqueBstr bstr = UniqueBstr::FromUtf8(utf8);
        EXPECT_EQ(std::u16string(bstr.Get(), bstr.Length()), utf16) << utf8;
    }
}

const GUID kSample = {0x7C303DA0, 0xE67B, 0x4B52, {0xB4, 0x0C, 0x08, 0xDE, 0xCE, 0xF2, 0x91, 0xD4}};

TEST(Guid, StringFormRoundTripsInEitherCase) {
    OLECHAR text[CHARS_IN_GUID];
    ASSERT_EQ(StringFromGUID2(kSample, text, CHARS_IN_GUID), CHARS_IN_GUID);
    EXPECT_EQ(std::u16string(text), u"{7C303DA0-E67B-4B52-B40C-08DECEF291D4}");
    GUID parsed{};
    ASSERT_EQ(CLSIDFromString(text, &parsed), S_OK);
    EXPECT_TRUE(IsEqualGUID(parsed, kSample));
    GUID lower{};
    ASSERT_EQ(CLSIDFromString(u"{7c303da0-e67b-4b52-b40c-08decef291d4}", &lower), S_OK);
    EXPECT_TRUE(IsEqualGUID(lower, kSample));
    GUID other = kSample;
    // Flipping the lowest bit turns the last byte from D4 into D5, which a comparison that stops
    // early would miss.
    other.Data4[7] ^= 1;
    EXPECT_FALSE(IsEqualGUID(other, kSample));
}

TEST(Guid, StringFromGuidNeedsRoomForTheNul) {
    OLECHAR text[CHARS_IN_GUID];
    // The buffer is one unit short, and the answer is 0 rather than a truncated text.
    EXPECT_EQ(StringFromGUID2(kSample, text, CHARS_IN_GUID - 1), 0);
    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &allocated), S_OK);
    EXPECT_EQ(std::u16string(allocated), u"{7C303DA0-E67B-4B52-B40C-08DECEF291D4}");
    CoTaskMemFree(allocated);
}

struct MalformedCase {
    const char* name;
    const char16_t* text;
};

std::ostream& operator<<(std::ostream& out, const MalformedCase& c) {
    return out << c.name;
}

class MalformedGuid : public testing::TestWithParam<MalformedCase> {};

// Both parsers refuse the same texts, but each with its own error code.
TEST_P(MalformedGuid, IsRejected) {
    GUID parsed{};
    EXPECT_EQ(CLSIDFromString(GetParam().text, &parsed), CO_E_CLASSSTRING);
    EXPECT_EQ(IIDFromString(GetParam().text, &parsed), E_INVALIDARG);
}

// DashMisplaced drops one dash and adds a digit, so it keeps the proper 38 characters and a length
// check alone would accept it.
INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedGuid,
    testing::Values(MalformedCase{"Empty", u""},
                    MalformedCase{"NoBraces", u"7C303DA0-E67B-4B52-B40C-08DECEF291D4"},
                    MalformedCase{"Short", u"{7C303DA0-E67B-4B52-B40C-08DECEF291D}"},
                    MalformedCase{"Trailing", u"{7C303DA0-E67B-4B52-B40C-08DECEF291D4}x"},
                    MalformedCase{"NotHex", u"{7C303DA0-E67B-4B52-B40C-08DECEF291DG}"},
                    MalformedCase{"DashMisplaced", u"{7C303DA0-E67B4B52-B40C-08DECEF291D4A}"},
                    MalformedCase{"ProgId", u"Brindle.GenerateObjects"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
