#pragma once

#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::live {

class LiveDatabase;

//! Turns what a live database's catalogue says into schema snapshot data, so that a live server
//! can be saved as a snapshot file and used offline.
class LiveSchema {
public:
    //! The database's tables (system tables included), columns, key order, case rule, procedure
    //! permissions, roles and users (but public, which every snapshot has) and procedures with
    //! their stored texts. Sends at most three statements (the procedure texts, the permissions
    //! and the principals). Throws platform::Error from the server.
    static snapshot::DatabaseSchema Read(LiveDatabase& database);
};

}  // namespace varnel::live
