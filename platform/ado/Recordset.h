#pragma once

namespace platform::ado {

//! The result of one command, read right after Connection::Execute.
class Recordset {
public:
    virtual ~Recordset() = default;
    //! True when the result holds no row (also when the command gave no result set).
    //! (Named Eof because EOF is a C library macro.)
    virtual bool Eof() const = 0;
};

}  // namespace platform::ado
