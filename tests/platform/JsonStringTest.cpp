// JSON string literals written by hand: the escapes of each style, and text that is not UTF-8
// refused without touching what was already written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/JsonString.h"

namespace platform {
namespace {

struct JsonCase {
    std::string text;
    std::string shortForms;
    std::string unicodeForms;
};

TEST(JsonStringTest, EscapesOnlyWhatJsonRequires) {
    const std::vector<JsonCase> cases = {
        {"", R"("")", R"("")"},
        {"plain [dbo].[x]", R"("plain [dbo].[x]")", R"("plain [dbo].[x]")"},
        {"q\"b\\s/", R"("q\"b\\s/")", R"("q\"b\\s/")"},
        {"\r\n\t", R"("\r\n\t")", R"("\r\n\t")"},
        {"\b\f", R"("\b\f")", R"("\u0008\u000c")"},
        {std::string("a\0\x1F\x7F", 4),
         R"("a\u0000\u001f)"
         "\x7F\"",
         R"("a\u0000\u001f)"
         "\x7F\""},
        {"K\xC3\xB6ln \xF0\x9F\x98\x80", "\"K\xC3\xB6ln \xF0\x9F\x98\x80\"",
         "\"K\xC3\xB6ln \xF0\x9F\x98\x80\""},
    };
    for (const JsonCase& c : cases) {
        std::string out = "x";
        ASSERT_TRUE(AppendJsonString(out, c.text, JsonControlEscapes::kShort));
        EXPECT_EQ(out, "x" + c.shortForms);
        out = "x";
        ASSERT_TRUE(AppendJsonString(out, c.text, JsonControlEscapes::kUnicode));
        EXPECT_EQ(out, "x" + c.unicodeForms);
    }
}

TEST(JsonStringTest, TextThatIsNotUtf8IsRefusedAndLeavesTheOutputAsItWas) {
    const std::vector<std::string> texts = {
        "\xC3",                  // cut off
        "ab\x80",                // stray continuation byte
        "\xC0\xAF",              // overlong
        "\xED\xA0\x80",          // an encoded surrogate
        "ok\n\xF4\x90\x80\x80",  // past U+10FFFF, after an escape
    };
    for (const std::string& text : texts) {
        std::string out = "{\"a\":";
        EXPECT_FALSE(AppendJsonString(out, text, JsonControlEscapes::kShort)) << text;
        EXPECT_EQ(out, "{\"a\":");
    }
}

}  // namespace
}  // namespace platform
