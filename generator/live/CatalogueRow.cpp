/*
 * Turns the optional text values of a catalogue row into strings, integers and flags, with every
 * kind of bad input ending in one shared exception.
 */
#include "generator/live/CatalogueRow.h"

#include <charconv>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::live {

void CatalogueRow::ThrowMalformed(std::string_view what) {
    throw platform::Error(platform::errors::kMalformedCatalogue,
                          "The server's catalogue gave an unexpected " + std::string(what) + ".");
}

const Session::Row& CatalogueRow::Checked(const Session::Row& row, std::size_t width) {
    if (row.size() < width) {
        ThrowMalformed("row");
    }
    return row;
}

// Indexes without a bounds check, so the row must first have passed Checked with a width above
// `index`; the same holds for the readers below.
std::string CatalogueRow::Text(const Session::Row& row, std::size_t index) {
    return row[index].value_or("");
}

std::int64_t CatalogueRow::Number(const Session::Row& row, std::size_t index) {
    const std::string& text = row[index] ? *row[index] : std::string();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // NULL became empty text, which from_chars rejects; "12a" yields 12 but stops at the "a",
    // which the end test catches.
    if (error != std::errc() || end != text.data() + text.size()) {
        ThrowMalformed("number");
    }
    return value;
}

bool CatalogueRow::Flag(const Session::Row& row, std::size_t index) {
    return Number(row, index) != 0;
}

std::int64_t CatalogueRow::NumberOrZero(const Session::Row& row, std::size_t index) {
    return row[index] ? Number(row, index) : 0;
}

}  // namespace varnel::live
