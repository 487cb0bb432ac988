/*
 * Moves one history step back or forth by handing a stored text to the writer, and folds
 * consecutive typing into a single step.
 */
#include "ui/designer/design_undo.h"

DesignTextCommand::DesignTextCommand(Writer writer, QString before, QString after, Kind kind, bool applied,
                                     const QString& label)
    : QUndoCommand(label),
      writer_(std::move(writer)),
      before_(std::move(before)),
      after_(std::move(after)),
      kind_(kind),
      skip_redo_(applied) {}

void DesignTextCommand::undo() {
    writer_(before_, true);
}

void DesignTextCommand::redo() {
    const bool first = first_redo_;
    first_redo_ = false;
    if (first && skip_redo_) return;
    writer_(after_, !first);
}

bool DesignTextCommand::mergeWith(const QUndoCommand* other) {
    if (other->id() != id()) return false;
    after_ = static_cast<const DesignTextCommand*>(other)->after_;
    // Typing a letter and deleting it again merges into equal ends; QUndoStack then drops the
    // obsolete step.
    setObsolete(after_ == before_);
    return true;
}
