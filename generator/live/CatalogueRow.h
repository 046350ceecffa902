#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "generator/live/Session.h"

namespace varnel::live {

//! How the live catalogue reads the values of one row of a catalogue query. Every failure is
//! platform::errors::kMalformedCatalogue, "The server's catalogue gave an unexpected <what>.".
struct CatalogueRow {
    //! Throws the malformed-catalogue error naming `what` ("row", "number", ...).
    [[noreturn]] static void ThrowMalformed(std::string_view what);
    //! `row`, when it has at least `width` values; else throws naming a "row".
    static const Session::Row& Checked(const Session::Row& row, std::size_t width);
    //! Value `index` as text; "" for NULL.
    static std::string Text(const Session::Row& row, std::size_t index);
    //! Value `index` as a decimal number; throws naming a "number" for NULL and for any other text.
    static std::int64_t Number(const Session::Row& row, std::size_t index);
    //! True when value `index` is a number other than 0; throws as Number does.
    static bool Flag(const Session::Row& row, std::size_t index);
    //! Value `index` as a number that the server may give as NULL, which counts as 0.
    static std::int64_t NumberOrZero(const Session::Row& row, std::size_t index);
};

}  // namespace varnel::live
