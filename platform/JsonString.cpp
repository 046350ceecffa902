/*
 * Writes one string as a JSON literal straight into the caller's buffer, checking its UTF-8 in the
 * same pass. The loop alternates between copying the longest run that needs no escape and writing
 * one escape, until the text ends or a malformed sequence rolls the buffer back.
 */
#include "platform/JsonString.h"

#include "platform/Unicode.h"

namespace platform {

bool AppendJsonString(std::string& out, std::string_view text, JsonControlEscapes escapes) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The length on entry is the rollback point: cutting back to it also removes the opening quote
    // and the runs already added.
    const std::size_t start = out.size();
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs that need no escape go in at once.
        std::size_t plain = pos;
        while (plain < text.size()) {
            const auto b = static_cast<unsigned char>(text[plain]);
            if (b < 0x20 || b == '"' || b == '\\') {
                break;
            }
            if (b >= 0x80) {
                const Utf8Sequence sequence = DecodeUtf8(text, plain);
                if (!sequence.valid) {
                    out.resize(start);
                    return false;
                }
                plain += sequence.length;
                continue;
            }
            ++plain;
        }
        out.append(text, pos, plain - pos);
        pos = plain;
        if (pos == text.size()) {
            break;
        }
        const char c = text[pos++];
        if (escapes == JsonControlEscapes::kShort && (c == '\b' || c == '\f')) {
            out += c == '\b' ? "\\b" : "\\f";
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[static_cast<unsigned char>(c) >> 4];
                out += kHex[static_cast<unsigned char>(c) & 0xF];
        }
    }
    out += '"';
    return true;
}

}  // namespace platform
