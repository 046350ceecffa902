#pragma once

#include <string>

namespace varnel {

//! A column's default constraint as the catalogue reports it. Every column has one.
class DRIDefault {
public:
    virtual ~DRIDefault() = default;
    //! The default's expression as stored by the server, e.g. "('none')"; "" when the column has
    //! none.
    virtual std::string Text() const = 0;
};

}  // namespace varnel
