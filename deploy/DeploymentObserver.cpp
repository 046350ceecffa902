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
    }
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

}  // namespace brindle
