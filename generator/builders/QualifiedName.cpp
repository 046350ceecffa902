/*
 * Builds the bracketed name by which statements refer to a table or procedure, with the owner in
 * front only where it is needed.
 */
#include "generator/builders/QualifiedName.h"

#include "generator/builders/Module1.h"

namespace varnel {

using Module1::BracketName;

bool IsDefaultOwner(std::string_view owner) {
    // Compared byte for byte, so "DBO" keeps its owner part.
    return owner.empty() || owner == "dbo";
}

std::string QualifiedName(std::string_view owner, std::string_view name) {
    if (IsDefaultOwner(owner)) {
        return BracketName(name);
    }
    return BracketName(owner) + "." + BracketName(name);
}

}  // namespace varnel
