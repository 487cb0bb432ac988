/*
 * Sets up the design text editor and hands the undo and redo keys on to its surroundings. event()
 * declines them while Qt asks who wants the key, and keyPressEvent() declines them again if they
 * still arrive, both judging by is_history_key().
 */
#include "ui/designer/json_editor.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

JsonEditor::JsonEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(false);
    setAccessibleName(QStringLiteral("JSON Düzenleyici"));
    setStyleSheet(QStringLiteral("QPlainTextEdit { font-family: Consolas, Monospace; font-size: 13px; }"));
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    setFont(font);
    setPlaceholderText(QStringLiteral("{\n  \"width_mm\": 45,\n  \"height_mm\": 25,\n  \"elements\": []\n}"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void JsonEditor::replace_all(const QString& text) {
    const int position = textCursor().position();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    QTextCursor restored(document());
    // A position past the end is not accepted by QTextCursor, so a cursor at 120 lands at 80 when
    // the new text has 80 characters.
    restored.setPosition(std::min(position, static_cast<int>(text.size())));
    setTextCursor(restored);
}

bool JsonEditor::is_history_key(const QKeyEvent* event) {
    const QKeyCombination combination = event->keyCombination();
    const QKeySequence pressed(combination);
    // matches() follows the platform's own bindings, which may know only one redo key; the two
    // explicit sequences work everywhere.
    return event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
           pressed == QKeySequence(QStringLiteral("Ctrl+Y")) || pressed == QKeySequence(QStringLiteral("Ctrl+Shift+Z"));
}

bool JsonEditor::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && is_history_key(static_cast<QKeyEvent*>(event))) {
        // Accepting the override would send the key to the editor as ordinary input and the
        // shortcut would not fire.
        event->ignore();  // the designer's shortcut takes it
        return true;
    }
    return QPlainTextEdit::event(event);
}

void JsonEditor::keyPressEvent(QKeyEvent* event) {
    if (is_history_key(event)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
