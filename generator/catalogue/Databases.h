#pragma once

#include <memory>
#include <string>

namespace varnel {

class Database;

//! The databases of a connected server.
class Databases {
public:
    virtual ~Databases() = default;
    //! The database named `name`. Throws platform::Error (with the server's message) when the
    //! server has no such database or the login cannot open it.
    virtual std::shared_ptr<Database> Item(const std::string& name) = 0;
};

}  // namespace varnel
