/*
 * Checks conversion between UTF-8 and UTF-16 in both directions against literal bytes. Well-formed
 * text must survive both ways. Malformed input is treated by direction: bad UTF-8 throws an Error,
 * while UTF-16 with a stray surrogate still converts, with U+FFFD in its place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/Unicode.h"

namespace platform::odbc {
namespace {

TEST(UnicodeTest, RoundTripsEveryEncodingLength) {
    // "Straße" is split before its last letter because a hex escape takes in every hex digit that
    // follows, so \x9Fe would be read as one value.
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"", u""},
        {"abc", u"abc"},
        {"Stra\xC3\x9F"
         "e",
         u"Straße"},                                           // two bytes
        {"\xE8\xA1\xA8", u"表"},                               // three bytes
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                   // four bytes: a surrogate pair
        {"\xEF\xBF\xBF", u"\uFFFF"},                           // last three-byte value
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},                   // last code point
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // embedded NUL kept
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16) << utf8;
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << utf8;
    }
}

TEST(UnicodeTest, RefusesInvalidUtf8) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"lone continuation byte", "a\x80"},
        {"truncated sequence", "\xE8\xA1"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"encoded surrogate", "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"invalid lead byte", "\xFF"},
        {"lead byte then ASCII",
         "\xC3"
         "a"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        try {
            Utf8ToUtf16(text);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), errors::kInvalidArgument);
        }
    }
}

TEST(UnicodeTest, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800)}), "a" + replacement);
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'b'}), replacement + "b");
    // The first 0xD800 is followed by another high surrogate, so it alone is replaced; the second
    // pairs with 0xDC00 to give U+10000, which is F0 90 80 80 in UTF-8.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)}),
              replacement + "\xF0\x90\x80\x80");
}

}  // namespace
}  // namespace platform::odbc
