// The designer's edits of the design text: typing, canvas reports, the add and
// alignment buttons, deletion, and the one history they all share.
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/labels/design_document.h"
#include "ui/designer/design_manager_dialog.h"
#include "ui/designer/design_undo.h"
#include "ui/designer/json_editor.h"
#include "ui/designer/smart_design_item.h"
#include "ui/designer/visual_canvas.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

namespace {

// Halves go away from zero, as std::round does: 3.14 becomes 31.4, then 31, then 3.1.
double round1(double v) {
    return std::round(v * 10.0) / 10.0;
}

// For callers that run inside a try block: text that is not JSON and JSON that cannot be parsed
// both leave as a runtime_error, so one catch handles the two and the editor text stays untouched.
Json parse_or_throw(const QString& text) {
    if (!design_document::is_json_design(text)) throw std::runtime_error("tasarım JSON değil");
    QString error;
    auto design = design_document::parse(text, &error);
    if (!design) throw std::runtime_error(error.toStdString());
    return *design;
}

// The reference points into the design passed in, so edits through it change that design and it
// must not outlive it. A missing "elements", or one that is not an array, is replaced by an empty
// array, so callers can index and append without checking first.
Json& elements_of(Json& design) {
    if (!design.contains("elements") || !design["elements"].is_array()) design["elements"] = Json::array();
    return design["elements"];
}

}  // namespace

// ---- Text and history ------------------------------------------------------------------

void DesignManagerDialog::on_code_changed() {
    // With no profile selected there is no key to keep the text under, and nothing to mark as
    // unsaved.
    if (current_profile_key_.isEmpty()) return;
    const QString text = editor_->toPlainText();
    profiles_[current_profile_key_] = text;
    has_unsaved_changes_ = true;
    btn_save_->setEnabled(!save_check_);  // back on when the running pre-save check ends
    if (!is_updating) preview_timer_->start();
    // Typing is a step of the history like any other edit; the dialog's own
    // writes record theirs themselves.
    if (!is_updating && gesture_depth_ == 0 && text != history_text_) {
        // The old text is copied before history_text_ moves on, because the step needs both ends.
        // The fifth argument is true where the editor already holds the new text, as here and at
        // the end of a gesture, and false where the text is still to be written.
        const QString before = history_text_;
        history_text_ = text;
        undo_stack_->push(new DesignTextCommand([this](const QString& t, bool r) { write_history_text(t, r); }, before,
                                                text, DesignTextCommand::Kind::Typing, true, QStringLiteral("Yazma")));
    }
}

void DesignManagerDialog::update_undo_redo_buttons() {
    btn_undo_->setEnabled(undo_stack_->canUndo());
    btn_redo_->setEnabled(undo_stack_->canRedo());
}

void DesignManagerDialog::undo() {
    undo_stack_->undo();
    update_undo_redo_buttons();
}

void DesignManagerDialog::redo() {
    undo_stack_->redo();
    update_undo_redo_buttons();
}

// Loads text without making it an edit: with the signals blocked on_code_changed does not run, so
// no step is recorded and no unsaved mark is set. history_text_ follows, so the next keystroke is
// compared with this text.
void DesignManagerDialog::set_editor_text_plain(const QString& text) {
    QSignalBlocker block(editor_);
    editor_->setPlainText(text);
    history_text_ = text;
}

// The text now in the editor becomes the starting point of a new history. An open gesture is
// forgotten as well; its late end_gesture then finds depth 0 and records nothing.
void DesignManagerDialog::reset_history() {
    undo_stack_->clear();
    history_text_ = editor_->toPlainText();
    gesture_depth_ = 0;
    update_undo_redo_buttons();
}

// Used by the history's commands and by writes inside a gesture. The editor's signals are blocked,
// so on_code_changed is called by hand, and only after history_text_ holds the new text: its
// comparison then finds no difference and does not record the write a second time as typing.
void DesignManagerDialog::write_history_text(const QString& text, bool restoring) {
    is_updating = true;
    {
        QSignalBlocker block(editor_);
        editor_->replace_all(text);
    }
    is_updating = false;
    history_text_ = text;
    on_code_changed();
    // on_code_changed has just started the preview timer; stopping it avoids a second rebuild
    // after the immediate one.
    if (restoring) {
        // The items must match the restored text before the next report arrives.
        preview_timer_->stop();
        update_preview();
    }
    update_undo_redo_buttons();
}

// Outside a gesture the text is not written here directly: QUndoStack::push runs the command's
// redo at once, and the command carries write_history_text. Text equal to the editor's makes no
// step.
void DesignManagerDialog::apply_editor_update(const QString& text, const QString& label) {
    if (gesture_depth_ > 0) {
        // Part of a gesture: written now, recorded as one step when it ends.
        write_history_text(text, false);
        return;
    }
    const QString before = editor_->toPlainText();
    if (before == text) return;
    undo_stack_->push(new DesignTextCommand([this](const QString& t, bool r) { write_history_text(t, r); }, before,
                                            text, DesignTextCommand::Kind::Edit, false,
                                            label.isEmpty() ? QStringLiteral("Düzenleme") : label));
    update_undo_redo_buttons();
}

// Gestures may nest. Only the outermost begin remembers the text, so the step recorded at the end
// reaches back to before the first change.
void DesignManagerDialog::begin_gesture() {
    if (gesture_depth_++ == 0) gesture_before_ = editor_->toPlainText();
}

void DesignManagerDialog::end_gesture() {
    // An end without a begin is ignored, so the depth cannot go below zero. For begin, begin, end,
    // end the depth runs 1, 2, 1, 0 and only the last end goes on to record.
    if (gesture_depth_ == 0 || --gesture_depth_ > 0) return;
    const QString after = editor_->toPlainText();
    if (after == gesture_before_) return;
    undo_stack_->push(new DesignTextCommand([this](const QString& t, bool r) { write_history_text(t, r); },
                                            gesture_before_, after, DesignTextCommand::Kind::Edit, true,
                                            QStringLiteral("Tuval")));
    update_undo_redo_buttons();
}

// ---- Elements ---------------------------------------------------------------------------

int DesignManagerDialog::element_index(int item_index) const {
    // A slot may hold -1, for an item whose element was deleted since the last rebuild. It is
    // returned as it is, so callers check the range before indexing.
    if (item_index >= 0 && item_index < static_cast<int>(item_to_element_.size())) return item_to_element_[item_index];
    return item_index;  // no canvas built yet: the index is the list's own
}

// Merges the given keys into one element, sorts the elements by y again and writes the text. Text
// that cannot be parsed, or an item without an element, ends it quietly, since canvas reports can
// arrive while the text is half typed.
void DesignManagerDialog::update_json_editor(int item_index, const Json& updates) {
    const QString text = editor_->toPlainText();
    if (!design_document::is_json_design(text)) return;
    auto design = design_document::parse(text);
    if (!design) return;
    Json& elements = elements_of(*design);
    const int index = element_index(item_index);
    if (index < 0 || index >= static_cast<int>(elements.size()) || !elements[index].is_object()) return;
    // A report of what the element already holds (a click reports every item)
    // leaves the text alone: 2 stays 2 rather than becoming 2.0.
    Json& element = elements[index];
    const bool same = std::all_of(updates.items().begin(), updates.items().end(), [&](const auto& kv) {
        auto it = element.find(kv.key());
        return it != element.end() && it->is_number() && kv.value().is_number() && *it == kv.value();
    });
    if (same) return;
    for (auto it = updates.begin(); it != updates.end(); ++it) element[it.key()] = it.value();
    std::vector<int> moved;
    try {
        // The result maps old positions to new ones. With y values 5, 10 and 20, moving the first
        // element to 15 gives {1, 0, 2}: the item whose slot was 0 now has 1, and the one with 1
        // has 0.
        moved = design_document::sort_elements_by_y(*design);
    } catch (const std::exception&) {
        return;  // a y that is not a number: the text stays as typed
    }
    const QString written = design_document::dump(*design);
    if (written == text) return;
    // Done after the last early return, so a report that writes nothing leaves the map as it was.
    // Without this step the next report from the same canvas would change a neighbouring element.
    for (int& slot : item_to_element_)
        if (slot >= 0 && slot < static_cast<int>(moved.size())) slot = moved[slot];
    apply_editor_update(written);
}

void DesignManagerDialog::update_element_position(int index, double x_mm, double y_mm) {
    if (!design_document::is_json_design(editor_->toPlainText())) return;
    Json updates = Json::object();
    updates["x"] = x_mm;
    updates["y"] = y_mm;
    update_json_editor(index, updates);
}

// The width is ignored; the height is turned into the field that governs it for the element's
// type. A text 6.0 mm high gets font_size_mm 5.0. A barcode 12.5 mm high gets height_mm 10.0, and
// one of 3.0 gets the minimum, 1.0. Other types are left alone.
void DesignManagerDialog::update_element_size(int index, double, double height_mm) {
    const QString text = editor_->toPlainText();
    if (!design_document::is_json_design(text)) return;
    auto design = design_document::parse(text);
    if (!design) return;
    const Json& elements = elements_of(*design);
    const int element = element_index(index);
    if (element < 0 || element >= static_cast<int>(elements.size()) || !elements[element].is_object()) return;
    auto type = elements[element].find("type");
    if (type == elements[element].end()) return;
    Json updates = Json::object();
    if (*type == "text")
        updates["font_size_mm"] = round1(height_mm / 1.2);
    else if (*type == "barcode")
        updates["height_mm"] = round1(std::max(1.0, height_mm - 2.5));
    else
        return;
    update_json_editor(index, updates);
}

void DesignManagerDialog::handle_items_deleted(const QList<int>& item_indices) {
    try {
        const QString text = editor_->toPlainText();
        if (!design_document::is_json_design(text)) return;
        Json design = parse_or_throw(text);
        Json& elements = elements_of(design);
        std::vector<int> doomed;
        for (int item : item_indices) {
            const int index = element_index(item);
            if (index >= 0 && index < static_cast<int>(elements.size())) doomed.push_back(index);
        }
        // Sorted and without duplicates, as the binary searches below need; a repeated index would
        // also erase the element that moved into the gap.
        std::sort(doomed.begin(), doomed.end());
        doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
        if (doomed.empty()) return;
        // Erasing from the back keeps the smaller indices still to be erased valid.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) elements.erase(elements.begin() + *it);
        // Each surviving slot drops by the number of deleted elements before it. With 1 and 3
        // deleted, slot 4 becomes 2, slot 2 becomes 1 and slot 3 becomes -1. A slot already at -1
        // has none before it and stays so.
        for (int& slot : item_to_element_) {
            if (std::binary_search(doomed.begin(), doomed.end(), slot)) {
                slot = -1;
                continue;
            }
            slot -= static_cast<int>(std::lower_bound(doomed.begin(), doomed.end(), slot) - doomed.begin());
        }
        apply_editor_update(design_document::dump(design), QStringLiteral("Sil"));
    } catch (...) {
        log_error(QStringLiteral("Delete Error (JSON): %1").arg(current_exception_text()));
    }
}

// An empty editor first receives an empty design, which outside a gesture is an undo step of its
// own before "Ekle". Text that is not JSON gets legacy_text at the cursor instead of an element.
void DesignManagerDialog::add_element(const Json& element, const QString& legacy_text) {
    if (editor_->toPlainText().trimmed().isEmpty())
        apply_editor_update(design_document::dump(design_document::empty_design()));
    const QString text = editor_->toPlainText();
    if (!design_document::is_json_design(text)) {
        editor_->insertPlainText(legacy_text);
        editor_->setFocus();
        return;
    }
    QString error;
    auto design = design_document::parse(text, &error);
    if (!design) {
        turkish_warning(this, QStringLiteral("Hata"), QStringLiteral("JSON ayrıştırma hatası: %1").arg(error));
        return;
    }
    // Appended at the end without sorting, so the existing elements keep their indices and
    // item_to_element_ stays right.
    elements_of(*design).push_back(element);
    apply_editor_update(design_document::dump(*design), QStringLiteral("Ekle"));
}

void DesignManagerDialog::add_json_text() {
    add_element(design_document::new_text_element(), QStringLiteral("\n^FO50,50^A0N,30,30^FDYeni Metin^FS\n"));
}

void DesignManagerDialog::add_json_barcode() {
    add_element(design_document::new_barcode_element(),
                 QStringLiteral("\n^FO50,150^BY2^BCN,100,Y,N,N^FD{barcode}^FS\n"));
}

// Gives positions in the current text, not the ids the items carry; a deleted item can still yield
// -1.
QList<int> DesignManagerDialog::selected_element_indices() const {
    QList<int> out;
    for (SmartDesignItem* item : canvas_->element_items())
        if (item->isSelected()) out << element_index(item->element_id());
    return out;
}

void DesignManagerDialog::on_alignment_changed(int combo_index) {
    const QList<int> selected = selected_element_indices();
    if (selected.isEmpty()) return;
    try {
        const QString text = editor_->toPlainText();
        Json design = parse_or_throw(text);
        Json& elements = elements_of(design);
        // Centring needs a width to centre in: the design's own when it is a number, otherwise the
        // configured label width.
        Json label_width = design.contains("width_mm") && design["width_mm"].is_number()
                               ? design["width_mm"]
                               : Json(design_document::configured_label_width(config_));
        bool changed = false;
        for (int index : selected) {
            if (index < 0 || index >= static_cast<int>(elements.size()) || !elements[index].is_object()) continue;
            Json& e = elements[index];
            // Compared afterwards so that choosing the alignment already set makes no step;
            // dumping the design anyway could change the text's formatting alone.
            const Json before = e;
            // Index 1 is centre: the element is stretched over the label, so on a 50 mm label it
            // gets x 0 and width_mm 50. Any other index changes only "align"; x and width_mm keep
            // their values.
            if (combo_index == 1) {
                e["align"] = "center";
                e["x"] = 0;
                e["width_mm"] = label_width;
            } else {
                e["align"] = "left";
            }
            changed = changed || e != before;
        }
        if (changed) apply_editor_update(design_document::dump(design), QStringLiteral("Hizalama"));
    } catch (...) {
        log_error(QStringLiteral("Alignment Change Error: %1").arg(current_exception_text()));
    }
}

// The group shows for any selection, but the box follows the design only when exactly one item is
// selected; with several it keeps its last value. An element without "align", or text that cannot
// be parsed, counts as left.
void DesignManagerDialog::on_selection_changed() {
    const QList<int> selected = selected_element_indices();
    selection_group_->setVisible(!selected.isEmpty());
    if (selected.size() != 1) return;
    bool centered = false;
    if (auto design = design_document::parse(editor_->toPlainText())) {
        const Json& elements = elements_of(*design);
        const int index = selected.first();
        if (index >= 0 && index < static_cast<int>(elements.size()) && elements[index].is_object())
            centered = elements[index].value("align", Json("left")) == Json("center");
    }
    // Without the blocker, showing the element's alignment would look like the user choosing one,
    // and a mere click could rewrite the design.
    QSignalBlocker block(align_combo_);
    align_combo_->setCurrentIndex(centered ? 1 : 0);
}
