#pragma once

#include <QString>
#include <QUndoCommand>
#include <functional>

// One step of the designer's history: the design text before and after an
// edit (typing, a canvas gesture, a button). Consecutive typing merges into one step.
class DesignTextCommand : public QUndoCommand {
public:
    // Writes a text into the editor; `restoring` is true for undo and for a
    // redo after an undo, when the canvas must follow the text at once.
    using Writer = std::function<void(const QString& text, bool restoring)>;

    enum class Kind { Typing, Edit };

    // `applied`: the editor already shows `after` (typing, a finished gesture),
    // so the first redo that QUndoStack::push runs writes nothing.
    DesignTextCommand(Writer writer, QString before, QString after, Kind kind, bool applied, const QString& label);

    void undo() override;
    void redo() override;
    int id() const override { return kind_ == Kind::Typing ? 1 : -1; }
    bool mergeWith(const QUndoCommand* other) override;

    const QString& before() const { return before_; }
    const QString& after() const { return after_; }

private:
    Writer writer_;
    QString before_;
    QString after_;
    Kind kind_;
    bool skip_redo_;
    bool first_redo_ = true;
};
