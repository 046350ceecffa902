/*
 * Turns the enum values and column differences of a deployment into report wording, without
 * keeping any state; Described builds a whole phrase and takes the kind's word from
 * DifferenceText.
 */
#include "deploy/DeploymentObserver.h"

namespace brindle {

const char* KindText(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Database:
            return "database";
        case ObjectKind::Table:
            return "table";
        case ObjectKind::Procedure:
            return "procedure";
        case ObjectKind::Schema:
            return "schema";
    }
    // Reached only by a value outside the enumerators, as every case returns; the empty text keeps
    // the result a valid C string.
    return "";
}

const char* OutcomeText(ObjectOutcome outcome) {
    switch (outcome) {
        case ObjectOutcome::Existed:
            return "existed";
        case ObjectOutcome::Created:
            return "created";
        case ObjectOutcome::WouldCreate:
            return "would be created";
    }
    return "";
}

const char* DifferenceText(ColumnDifference::Kind kind) {
    switch (kind) {
        case ColumnDifference::Kind::Missing:
            return "missing";
        case ColumnDifference::Kind::Extra:
            return "extra";
        case ColumnDifference::Kind::Type:
            return "type";
        case ColumnDifference::Kind::Length:
            return "length";
        case ColumnDifference::Kind::Nullability:
            return "nullability";
    }
    return "";
}

std::string Described(const ColumnDifference& difference) {
    switch (difference.kind) {
        case ColumnDifference::Kind::Missing:
            return "column " + difference.column + " missing";
        case ColumnDifference::Kind::Extra:
            return "extra column " + difference.column;
        // Type, Length and Nullability share this form because both sides have a value to show:
        // NULL against NOT NULL on column Id gives "column Id: nullability NULL, the file says NOT
        // NULL". A newly added kind would land here too.
        default:
            return "column " + difference.column + ": " + DifferenceText(difference.kind) + " " +
                   difference.server + ", the file says " + difference.file;
    }
}

}  // namespace brindle
