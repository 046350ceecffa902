#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace varnel {
class DRIDefault;
}

namespace varnel::snapshot {

//! The texts that many columns of one in-memory catalogue database repeat, each kept once: type
//! names and defaults. The columns of a table keep the object alive (see SnapshotTable).
class ColumnTexts {
public:
    //! The one copy of type name `type`; it stays where it is for the life of this object.
    const std::string* Type(const std::string& type);
    //! The one default whose text is `text` (the shared "no default" for ""): defaults never
    //! change, so columns with the same text may share one.
    std::shared_ptr<DRIDefault> Default(const std::string& text);

private:
    std::unordered_set<std::string> types_;
    std::unordered_map<std::string, std::shared_ptr<DRIDefault>> defaults_;
};

}  // namespace varnel::snapshot
