// The shared UTF-8 and UTF-16 conversions: the strict and the replacing reading of UTF-8, and
// UTF-16 back to UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/Unicode.h"

namespace platform {
namespace {

TEST(UnicodeTest, RoundTripsEveryEncodingLength) {
    // For valid text the strict and the replacing reading must agree, and the way back must give
    // the same bytes. The four bytes F0 9F 98 80 are U+1F600, which becomes the pair D83D DE00.
    // The row with a NUL passes its length, because a plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"", u""},
        {"abc", u"abc"},
        {"Sales;DB", u"Sales;DB"},
        {"Stra\xC3\x9F"
         "e",
         u"Straße"},                                           // two bytes
        {"K\xC3\xB6ln", u"K\u00F6ln"},                         // two bytes
        {"\xE8\xA1\xA8", u"表"},                               // three bytes
        {"\xE2\x82\xAC", u"\u20AC"},                           // three bytes
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                   // four bytes: a surrogate pair
        {"\xEF\xBF\xBF", u"\uFFFF"},                           // last three-byte value
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},                   // last code point
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // embedded NUL kept
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16) << utf8;
        EXPECT_EQ(Utf8ToUtf16Replacing(utf8), utf16) << utf8;
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << utf8;
    }
}

TEST(UnicodeTest, InvalidUtf8IsRefusedOrReplaced) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string replaced;
    };
    // A malformed or cut-off sequence gives one U+FFFD as a whole, so F4 90 80 80 yields one,
    // while stray continuation bytes yield one each. An ASCII byte after a broken lead byte
    // survives: C3 61 becomes U+FFFD and "a".
    const std::vector<Case> cases = {
        {"lone continuation byte", "a\x80", u"a\uFFFD"},
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"each stray byte on its own", "\x80\x80", u"\uFFFD\uFFFD"},
        {"truncated sequence", "\xE8\xA1", u"\uFFFD"},
        {"truncated after text", "a\xE2\x82", u"a\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"invalid lead byte", "\xFF", u"\uFFFD"},
        {"lead byte then ASCII",
         "\xC3"
         "a",
         u"\uFFFDa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16Replacing(c.utf8), c.replaced);
        try {
            Utf8ToUtf16(c.utf8);
            // Runs only if the strict reading did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), errors::kInvalidArgument);
        }
    }
}

TEST(UnicodeTest, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    // The units are written as numbers because a literal cannot name a lone surrogate. In the last
    // row the first D800 has no partner and is replaced, while the second pairs with DC00 to
    // U+10000, or F0 90 80 80.
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {{u'a', char16_t(0xD800)}, "a" + replacement},
        {{char16_t(0xDC00), u'b'}, replacement + "b"},
        {{char16_t(0xDC00)}, replacement},
        {{u'a', char16_t(0xD800), u'b'}, "a" + replacement + "b"},
        {{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)}, replacement + "\xF0\x90\x80\x80"},
    };
    for (const auto& [utf16, utf8] : cases) {
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << utf8;
    }
}

}  // namespace
}  // namespace platform
