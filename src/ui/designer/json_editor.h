#pragma once

#include <QPlainTextEdit>

// The design text editor: a monospace plain-text editor whose own undo history
// is off. The designer keeps one history for typing and canvas edits alike, so
// the editor lets Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z through to the designer's
// shortcuts instead of answering them itself.
class JsonEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit JsonEditor(QWidget* parent = nullptr);

    // The whole text replaced as one edit, the cursor kept where it was
    // (within the new text's length).
    void replace_all(const QString& text);

    static bool is_history_key(const QKeyEvent* event);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
