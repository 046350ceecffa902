#pragma once

#include <string>
#include <string_view>

namespace varnel::snapshot {

//! How the in-memory catalogue compares object names: the rule of a database's collation.
class SnapshotNames {
public:
    //! `name` folded to lower case when `caseSensitive` is false (letters beyond ASCII included,
    //! as a case-insensitive collation does); unchanged otherwise. Text that is not valid UTF-8 is
    //! folded in its ASCII letters only.
    static std::string Key(std::string_view name, bool caseSensitive);
    //! The lookup key of `name` within schema `owner` ("" means "dbo").
    static std::string QualifiedKey(std::string_view owner, std::string_view name,
                                    bool caseSensitive);
    //! Appends Key(name, caseSensitive) to `out`, for a caller that keeps one buffer for many keys.
    static void AppendKey(std::string& out, std::string_view name, bool caseSensitive);
    //! Replaces `out` with QualifiedKey(owner, name, caseSensitive), keeping its room.
    static void AssignQualifiedKey(std::string& out, std::string_view owner, std::string_view name,
                                   bool caseSensitive);
    //! True when `a` and `b` name the same object under the rule.
    static bool Match(std::string_view a, std::string_view b, bool caseSensitive);
};

}  // namespace varnel::snapshot
