// The designer's profiles: list, selection, new, rename, delete, default
// template, save, cancel, and the check made when the window closes.
#include "ui/designer/design_manager_dialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QLabel>
#include <QSaveFile>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>

#include "core/labels/design_check.h"
#include "core/labels/design_check_job.h"
#include "core/labels/design_document.h"
#include "core/labels/design_drafts.h"
#include "core/labels/design_scan_job.h"
#include "ui/designer/json_editor.h"
#include "ui/designer/visual_canvas.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

namespace {

// Keeps a cancelled dialog (no value) apart from an empty name confirmed with OK (an empty
// string).
std::optional<QString> ask_name(QWidget* parent, const QString& title, const QString& label, const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

// Returns an empty string when the user cancels.
QString pick_pdf(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("PDF Dosyası Seçin"), QString(),
                                        QStringLiteral("PDF Dosyaları (*.pdf)"));
}

}  // namespace

// Sets up the timer and the undo stack before build_ui() and connect_signals(), then loads the
// profiles into the finished controls. The PDF picker, the name question and the clock are held as
// callables, and the code below goes through these members.
DesignManagerDialog::DesignManagerDialog(ConfigManager* config, QWidget* parent)
    : QDialog(parent),
      config_(config),
      sample_data_(design_document::generic_samples()),
      pdf_picker_(pick_pdf),
      name_asker_(ask_name),
      clock_([] { return QDateTime::currentDateTime(); }) {
    setWindowTitle(QStringLiteral("Barkod Tasarım Yönetimi"));
    setWindowIcon(get_app_icon());
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1200, 800);
    setWindowState(Qt::WindowMaximized);

    preview_timer_ = new QTimer(this);
    // Single shot: the timer fires once after its delay and has to be started again for the next
    // preview.
    preview_timer_->setSingleShot(true);
    preview_timer_->setInterval(PREVIEW_DELAY_MS);
    undo_stack_ = new QUndoStack(this);

    build_ui();
    connect_signals();
    canvas_->set_zoom(preview_scale_);
    // A small screen (1366 x 768) opens with the whole label in view, not cut at 100 %.
    canvas_->set_fit_until_zoomed(true);
    // No profile is open yet, so this cannot ask about unsaved changes. It selects the first
    // profile to show while the window is still hidden, and that profile's draft waits for
    // showEvent().
    load_profiles();
    // Selecting the profile has already updated the preview during construction; this updates it
    // once more when the event loop runs.
    QTimer::singleShot(500, this, &DesignManagerDialog::update_preview);
}

DesignManagerDialog::~DesignManagerDialog() {
    // Jobs are given up first, while the members and controls that this touches still exist.
    abandon_background_work();
    // The children outlive this object's own part: the scene's items, removed
    // while the canvas is destroyed, would still report a selection change.
    preview_timer_->stop();
    disconnect(canvas_->scene(), nullptr, this, nullptr);
    disconnect(canvas_, nullptr, this, nullptr);
    disconnect(editor_, nullptr, this, nullptr);
}

// Blocks until the window is closed. The result tells the caller whether the design used for
// printing was set in the meantime, which saving a profile or deleting the active one does.
bool DesignManagerDialog::open_modal(ConfigManager* config, QWidget* parent) {
    DesignManagerDialog dialog(config, parent);
    dialog.exec();
    return dialog.printing_profile_changed();
}

// ---- Profile list ----------------------------------------------------------------

bool DesignManagerDialog::load_profiles() {
    // Returns false, with the list and the stored texts left as they were, when the user cancels
    // the question or the save fails. Callers that want no question clear current_profile_key_ or
    // has_unsaved_changes_ first, as delete_profile() does.
    if (!current_profile_key_.isEmpty() && has_unsaved_changes_ &&
        !resolve_unsaved_changes(
            QStringLiteral("'%1' profilinde kaydedilmemiş değişiklikler var.\nKaydetmek istiyor musunuz?")
                .arg(current_profile_key_)))
        return false;

    profiles_.clear();
    profile_order_.clear();
    unreadable_profiles_.clear();
    for (const DesignProfile& p : config_->get_profiles()) {
        profiles_.insert(p.name, p.content);
        profile_order_ << p.name;
        // A profile that cannot be parsed stays in the list, in red and with the reason as its
        // tooltip, so it can still be opened and repaired or deleted.
        const QString problem = design_check::parse_problem(p.content);
        if (!problem.isEmpty()) {
            unreadable_profiles_.insert(p.name, problem);
            log_warning(QStringLiteral("Design profile '%1' cannot be read: %2").arg(p.name, problem));
        }
    }
    {
        // With signals blocked, clearing and refilling the list is not taken for the user moving
        // to another profile. select_profile() below does the real selection.
        QSignalBlocker block(profile_list_);
        profile_list_->clear();
        for (const QString& name : profile_order_) {
            // Passing the list as parent appends the item and gives the list ownership of it.
            auto* item = new QListWidgetItem(name, profile_list_);
            if (unreadable_profiles_.contains(name)) {
                item->setForeground(QColor(0xb0, 0x3a, 0x2e));
                item->setToolTip(QStringLiteral("Bu profil okunamıyor: %1").arg(unreadable_profiles_.value(name)));
            }
        }
    }
    // No draft stays for ever: those of profiles gone, and old ones, go now.
    for (const QString& removed : design_drafts::prune(config_->profiles_dir(), profile_order_, clock_()))
        log_info(QStringLiteral("[Designer] Taslak silindi: %1").arg(removed));
    const QString active = config_->value(Settings::active_design_profile);
    // Falls back to the first profile when the active one is not in the list. With no profiles
    // value(0) is an empty string, and select_profile() then shows the empty, disabled editor.
    QString wanted = profile_order_.contains(active) ? active : profile_order_.value(0);
    select_profile(wanted);
    show_printing_profile();
    return true;
}

// Shows which design is printed, in the label and in bold in the list. This is the stored setting,
// which can differ from the profile open in the editor.
void DesignManagerDialog::show_printing_profile() {
    const QString active = config_->value(Settings::active_design_profile);
    printing_label_->setText(QStringLiteral("Yazdırılan tasarım: %1").arg(active.isEmpty() ? QStringLiteral("-") : active));
    // Set along with the text, so that assistive technology reads the current name.
    printing_label_->setAccessibleName(printing_label_->text());
    for (int i = 0; i < profile_list_->count(); ++i) {
        QListWidgetItem* item = profile_list_->item(i);
        QFont font = item->font();
        font.setBold(item->text() == active);
        item->setFont(font);
    }
}

// Selects without asking: callers have to settle unsaved changes before. A name that is not in the
// list leaves nothing selected and empties the editor.
void DesignManagerDialog::select_profile(const QString& name) {
    QListWidgetItem* target = nullptr;
    const auto found = profile_list_->findItems(name, Qt::MatchExactly);
    if (!name.isEmpty() && !found.isEmpty()) target = found.first();
    {
        // The signal is blocked and on_profile_selected() called by hand below. That way it runs
        // exactly once, even if the row was current already, and with no previous item it asks no
        // question.
        QSignalBlocker block(profile_list_);
        profile_list_->setCurrentItem(target);
    }
    // The previous profile has been settled already (saved, reverted or left).
    has_unsaved_changes_ = false;
    on_profile_selected(target, nullptr);
}

// Returns true when the caller may leave the profile: after a successful save or after "no". A
// cancelled question and a failed save both return false, so the text stays in the editor.
bool DesignManagerDialog::resolve_unsaved_changes(const QString& question) {
    // The answer settles the changes: a save still being checked must not
    // land while the question is open, nor after it.
    drop_save_check();
    const auto answer = turkish_confirm_cancel(this, QStringLiteral("Kaydedilmemiş Değişiklikler"), question);
    // Uses the save without the background check, because the caller needs the outcome before it
    // can go on.
    if (answer == QMessageBox::Yes) return save_changes_quietly();
    if (answer == QMessageBox::No) {
        // The entry goes back to what is stored.
        for (const DesignProfile& p : config_->get_profiles())
            if (p.name == current_profile_key_) profiles_[p.name] = p.content;
        has_unsaved_changes_ = false;
        return true;
    }
    return false;
}

// Opens the chosen profile in the editor. The question comes up when there is a previous item,
// that is, when the user moved in the list; select_profile() passes none.
void DesignManagerDialog::on_profile_selected(QListWidgetItem* current, QListWidgetItem* previous) {
    if (previous && has_unsaved_changes_ && !current_profile_key_.isEmpty()) {
        if (!resolve_unsaved_changes(
                QStringLiteral("'%1' profilinde kaydedilmemiş değişiklikler var.\nKaydetmek istiyor musunuz?")
                    .arg(current_profile_key_))) {
            // Puts the selection back on the profile that stays open. Unblocked, this would come
            // back here as another change and ask again.
            QSignalBlocker block(profile_list_);
            profile_list_->setCurrentItem(previous);
            return;
        }
    }
    // A preview still due belongs to the text that is about to be replaced.
    preview_timer_->stop();
    if (!current) {
        // Without a profile the key is empty, which makes saving, renaming and cancelling return
        // at once.
        current_profile_key_.clear();
        set_editor_text_plain(QString());
        editor_->setEnabled(false);
        has_unsaved_changes_ = false;
        btn_save_->setEnabled(false);
        reset_history();
        update_preview();
        return;
    }
    editor_->setEnabled(true);
    current_profile_key_ = current->text();
    set_editor_text_plain(profiles_.value(current_profile_key_));
    // Cleared after the text is set, so that loading a profile does not count as an edit of it.
    has_unsaved_changes_ = false;
    btn_save_->setEnabled(false);
    reset_history();
    update_preview();
    update_undo_redo_buttons();
    // A draft kept for this profile is offered from the event loop, once the
    // window is on the screen (the first profile is opened while it is built).
    draft_offer_pending_ = true;
    // While the window is hidden the flag stays set, and showEvent() schedules the offer instead.
    if (isVisible()) QTimer::singleShot(0, this, &DesignManagerDialog::offer_draft);
}

// Clearing the flag first makes one selection lead to one offer at most, even when both
// on_profile_selected() and showEvent() have scheduled a call.
void DesignManagerDialog::offer_draft() {
    if (!draft_offer_pending_) return;
    draft_offer_pending_ = false;
    const QString name = current_profile_key_;
    // Not while the program ends, nor over edits made already.
    if (name.isEmpty() || close_confirmed_ || has_unsaved_changes_) return;
    // The directory and the name are held in locals, because the question below runs an event loop
    // in which the open profile may change.
    const QString dir = config_->profiles_dir();
    const std::optional<design_drafts::Draft> draft = design_drafts::read(dir, name);
    if (!draft) return;
    if (draft->text == profiles_.value(name)) {
        // Nothing in it that the profile lacks.
        design_drafts::remove(dir, name);
        log_info(QStringLiteral("[Designer] Taslak silindi: %1 (profille aynı)").arg(draft->path));
        return;
    }
    const auto answer = turkish_confirm_cancel(
        this, QStringLiteral("Kaydedilmemiş Taslak"),
        QStringLiteral("'%1' profilinin kaydedilmemiş değişiklikleri, program kapanırken taslak olarak "
                       "saklanmıştı (%2).\n\n• EVET: Taslağı al (kaydetmek için \"Kaydet\")\n• HAYIR: Taslağı sil\n"
                       "• İPTAL: Şimdilik bırak (profil açılışta yine sorulur)")
            .arg(name, draft->written.toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
    // The draft file stays where it is, and the next selection of this profile offers it again.
    if (answer == QMessageBox::Cancel) return;
    // The answer may come after the user went to another profile.
    if (current_profile_key_ != name) return;
    if (answer == QMessageBox::Yes) {
        // Taken, the text is an unsaved change of the profile like any other:
        // asked about when leaving, kept as a draft again if the program stops.
        apply_editor_update(draft->text, QStringLiteral("Taslak"));
        log_info(QStringLiteral("[Designer] '%1' profilinin taslağı editöre alındı: %2").arg(name, draft->path));
    } else {
        log_info(QStringLiteral("[Designer] '%1' profilinin taslağı silindi: %2").arg(name, draft->path));
    }
    // Reached for "yes" and "no". After "yes" the text is in the editor by now, so the file goes
    // last.
    if (!design_drafts::remove(dir, name))
        log_warning(QStringLiteral("[Designer] Taslak silinemedi: %1").arg(draft->path));
}

// ---- Profile operations -------------------------------------------------------------

void DesignManagerDialog::create_new_profile() {
    // Cancelling and entering nothing but spaces both end here without a message.
    const auto answer = name_asker_(this, QStringLiteral("Yeni Profil"), QStringLiteral("Profil Başlığı:"), QString());
    if (!answer || answer->trimmed().isEmpty()) return;
    // Names are stored trimmed and in capitals: " a4 etiket " becomes "A4 ETIKET".
    const QString name = answer->trimmed().toUpper();
    // Compared without regard to case, so an existing "Etiket" also blocks "ETIKET".
    for (const QString& existing : profile_order_)
        if (existing.compare(name, Qt::CaseInsensitive) == 0) {
            turkish_warning(this, QStringLiteral("Hata"), QStringLiteral("Bu isimde bir profil zaten var."));
            return;
        }
    if (!config_->save_profile_file(name, design_document::dump(design_document::new_profile_template()))) {
        turkish_error(this, QStringLiteral("Hata"), QStringLiteral("'%1' profili kaydedilemedi.").arg(name));
        return;
    }
    if (!load_profiles()) return;
    // load_profiles() opens the active profile, so the new one has to be selected afterwards.
    select_profile(name);
    has_unsaved_changes_ = false;
}

void DesignManagerDialog::rename_current_profile() {
    if (current_profile_key_.isEmpty()) return;
    const QString old_name = current_profile_key_;
    const auto answer =
        name_asker_(this, QStringLiteral("Profil Adı Değiştir"), QStringLiteral("Yeni İsim:"), old_name);
    if (!answer || answer->isEmpty() || *answer == old_name) return;
    // The second value is the new name on success and the reason on failure. The name is taken
    // from there, not from the answer, for the steps that follow.
    const auto [ok, result] = config_->rename_profile_file(old_name, *answer);
    if (!ok) {
        turkish_warning(this, QStringLiteral("Hata"), QStringLiteral("Değiştirilemedi: %1").arg(result));
        return;
    }
    // Unsaved edits, and a draft kept for the profile, follow it to its new name.
    if (!design_drafts::rename(config_->profiles_dir(), old_name, result))
        log_warning(QStringLiteral("[Designer] '%1' profilinin taslağı yeni adına taşınamadı").arg(old_name));
    // Changed before load_profiles(), so that its question about unsaved edits shows the new name
    // and a "yes" saves under it.
    current_profile_key_ = result;
    if (temp_scanned_profile_ == old_name) temp_scanned_profile_ = result;
    if (!load_profiles()) return;
    // load_profiles() has opened the active profile, which need not be the renamed one.
    select_profile(result);
}

void DesignManagerDialog::delete_profile() {
    QListWidgetItem* item = profile_list_->currentItem();
    if (!item) return;
    // Copied before the question and used from here on, since the item may be gone once the
    // question's event loop has run and the list is cleared later.
    const QString name = item->text();
    if (turkish_question(this, QStringLiteral("Profili Sil"),
                         QStringLiteral("'%1' profilini silmek istediğinize emin misiniz?").arg(name)) !=
        QMessageBox::Yes)
        return;
    // Checked again after the question, for the same reason.
    if (!profiles_.contains(name)) return;
    // Read before the deletion, because delete_profile_file() may change the setting; it is read
    // afresh further down.
    const bool was_active = config_->value(Settings::active_design_profile) == name;
    if (!config_->delete_profile_file(name)) {
        turkish_error(this, QStringLiteral("Hata"), QStringLiteral("'%1' profili silinemedi.").arg(name));
        return;
    }
    design_drafts::remove(config_->profiles_dir(), name);
    if (temp_scanned_profile_ == name) temp_scanned_profile_.clear();
    // The text of a deleted profile has nowhere to be saved, so load_profiles() must not ask about
    // it.
    if (current_profile_key_ == name) {
        current_profile_key_.clear();
        has_unsaved_changes_ = false;
    }
    load_profiles();
    if (was_active) {
        const QString active = config_->value(Settings::active_design_profile);
        // Keeps another name that the setting may hold by now, and falls back to "VARSAYILAN" when
        // it is empty or still names the deleted profile.
        config_->set_value(Settings::active_design_profile,
                           active == name || active.isEmpty() ? QStringLiteral("VARSAYILAN") : active);
        printing_profile_changed_ = true;
        show_printing_profile();
    }
}

// Replaces the text in the editor; the stored profile changes when the user saves.
void DesignManagerDialog::load_default_template() {
    if (turkish_question(this, QStringLiteral("Varsayılanı Yükle"),
                         QStringLiteral("Editördeki tasarım silinecek ve varsayılan şablon yüklenecek.\nDevam etmek "
                                        "istiyor musunuz?")) != QMessageBox::Yes)
        return;
    try {
        apply_editor_update(QString::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT()),
                             QStringLiteral("Varsayılanı Yükle"));
    } catch (...) {
        turkish_error(this, QStringLiteral("Hata"),
                      QStringLiteral("Varsayılan yüklenirken hata oluştu: %1").arg(current_exception_text()));
    }
}

// Returns true when the text is too large and must not be saved. `quiet` leaves out the message
// box, while the log entry is written either way.
bool DesignManagerDialog::refuse_oversized(const QString& name, const QString& text, bool quiet) {
    const QString too_large = design_check::size_problem(text);
    if (too_large.isEmpty()) return false;
    log_error(QStringLiteral("[Designer] '%1' tasarımı kaydedilmedi: %2").arg(name, too_large));
    if (!quiet)
        turkish_error(this, QStringLiteral("Hata"),
                      QStringLiteral("'%1' tasarımı kaydedilmedi.\n%2").arg(name, too_large));
    return true;
}

// Starts a save: the design is checked in the background, and on_save_checked() stores it when the
// result arrives. While a check is running, a further call does nothing.
void DesignManagerDialog::save_changes() {
    if (current_profile_key_.isEmpty() || save_check_) return;
    const QString name = current_profile_key_;
    // The check and the save both use this copy, so what is stored is what was checked, even if
    // the user types on meanwhile.
    const QString text = editor_->toPlainText();
    if (refuse_oversized(name, text, false)) return;
    // The number ties a result to the check that asked for it.
    const int ticket = ++last_ticket_;
    save_check_ = DesignCheckJob::for_profile_text(text, config_);
    save_check_ticket_ = ticket;
    connect(save_check_.get(), &DesignCheckJob::checked, this,
            [this, ticket, name, text](const QStringList& warnings, const QString& failure) {
                on_save_checked(ticket, name, text, warnings, failure);
            });
    // Enabled again by on_save_checked() or, if the check is given up, by drop_save_check().
    btn_save_->setEnabled(false);
    // Started after the connection is made, so that the result cannot be missed.
    save_check_->start();
}

// Finishes what save_changes() began. A failure ends the save, while warnings leave the decision
// to the user.
void DesignManagerDialog::on_save_checked(int ticket, const QString& name, const QString& text,
                                          const QStringList& warnings, const QString& failure) {
    // A dropped check leaves save_check_ticket_ at 0, so a late result with ticket 3, for example,
    // no longer matches and is ignored.
    if (ticket != save_check_ticket_) return;
    // Released before the questions below, so the check no longer counts as running while they are
    // open.
    save_check_.reset();
    save_check_ticket_ = 0;
    btn_save_->setEnabled(has_unsaved_changes_);
    // Another profile is open now: leaving the saved one settled its changes already.
    if (current_profile_key_ != name) return;
    if (!failure.isEmpty()) {
        log_error(QStringLiteral("[Designer] '%1' tasarımı kaydedilmedi: %2").arg(name, failure));
        turkish_error(this, QStringLiteral("Hata"),
                      QStringLiteral("'%1' tasarımı kaydedilmedi.\n%2").arg(name, failure));
        return;
    }
    if (!warnings.isEmpty() &&
        turkish_question(this, QStringLiteral("Tasarım Uyarısı"),
                         QStringLiteral("Bu tasarım yazdırılırken sorun çıkabilir:\n• %1\n\nYine de kaydetmek "
                                        "istiyor musunuz?")
                             .arg(warnings.join(QStringLiteral("\n• ")))) != QMessageBox::Yes)
        return;
    if (current_profile_key_ != name) return;  // the question's answer came after a switch
    // Stores the checked text and not the editor's present content; store_profile() deals with the
    // difference.
    store_profile(name, text, false);
}

// Saves at once, without the background design check and without a message on success; leaving a
// profile and closing the window use it. False means that nothing was stored, and the caller then
// stays where it is.
bool DesignManagerDialog::save_changes_quietly() {
    if (current_profile_key_.isEmpty()) return false;
    const QString name = current_profile_key_;
    const QString text = editor_->toPlainText();
    if (refuse_oversized(name, text, true)) return false;
    return store_profile(name, text, true);
}

// Writes the profile and makes it the one used for printing. `quiet` suppresses the success
// message; a failed write is shown in both cases.
bool DesignManagerDialog::store_profile(const QString& name, const QString& text, bool quiet) {
    // The file gets the normalised form, while profiles_ keeps the text as it stands in the
    // editor.
    if (!config_->save_profile_file(name, design_document::normalized_for_save(text))) {
        turkish_error(this, QStringLiteral("Hata"), QStringLiteral("'%1' tasarımı kaydedilemedi.").arg(name));
        return false;
    }
    // Done after the file is written, so a failed save leaves the printed design as it was.
    config_->set_value(Settings::active_design_profile, name);
    printing_profile_changed_ = true;
    show_printing_profile();
    unreadable_profiles_.remove(name);
    // Typing on while the check ran leaves those edits unsaved.
    if (editor_->toPlainText() == text) {
        profiles_[name] = text;
        has_unsaved_changes_ = false;
        btn_save_->setEnabled(false);
    }
    // Once saved, a scanned profile is like the others, and closing no longer offers to delete it.
    if (temp_scanned_profile_ == name) temp_scanned_profile_.clear();
    if (!quiet) turkish_info(this, QStringLiteral("Bilgi"), QStringLiteral("'%1' tasarımı kaydedildi.").arg(name));
    return true;
}

// Puts the stored text back into the editor after a confirmation. Without unsaved changes there is
// nothing to do.
void DesignManagerDialog::cancel_changes() {
    if (current_profile_key_.isEmpty() || !has_unsaved_changes_) return;
    if (turkish_question(this, QStringLiteral("Vazgeç"),
                         QStringLiteral("Kaydedilmemiş değişiklikler silinecek. Emin misiniz?")) != QMessageBox::Yes)
        return;
    // The texts are read from the configuration again, so the editor returns to what is really
    // stored.
    for (const DesignProfile& p : config_->get_profiles()) profiles_[p.name] = p.content;
    // A preview still due would belong to the discarded edits.
    preview_timer_->stop();
    set_editor_text_plain(profiles_.value(current_profile_key_));
    has_unsaved_changes_ = false;
    btn_save_->setEnabled(false);
    reset_history();
    update_preview();
}

// ---- Closing --------------------------------------------------------------------------

QString DesignManagerDialog::draft_path(const ConfigManager& config, const QString& profile) {
    return design_drafts::path(config.profiles_dir(), profile);
}

// For the end of the program, when no question can be asked: writes the edits to the draft file
// that offer_draft() finds later. Returns its path, or an empty string when there was nothing to
// keep or the write failed.
QString DesignManagerDialog::keep_unsaved_as_draft() {
    close_confirmed_ = true;  // the program ends: no question any more
    abandon_background_work();
    preview_timer_->stop();
    if (!has_unsaved_changes_ || current_profile_key_.isEmpty()) return QString();
    const QString name = current_profile_key_;
    const QString path = draft_path(*config_, name);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
    // leaves an earlier draft intact.
    QSaveFile file(path);
    const QByteArray bytes = editor_->toPlainText().toUtf8();
    // Comparing the byte count catches a short write; commit() is then not reached.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
        log_warning(QStringLiteral("[Designer] Program kapatılıyor: '%1' profilindeki kaydedilmemiş değişiklikler "
                                   "taslak olarak saklandı: %2")
                        .arg(name, path));
        has_unsaved_changes_ = false;
        return path;
    }
    log_error(QStringLiteral("[Designer] Program kapatılıyor: '%1' profilindeki kaydedilmemiş değişiklikler "
                             "saklanamadı (%2): %3")
                  .arg(name, path, file.errorString()));
    // Cleared after a failure too, so the changes raise no question while the program ends.
    has_unsaved_changes_ = false;
    return QString();
}

// Returns true when the window may close: nothing is unsaved, the save succeeded, or the user gave
// the changes up.
bool DesignManagerDialog::confirm_close() {
    // Nothing may land while the question below is open or after the window
    // has gone: a running scan and a save still being checked are given up.
    stop_scan();
    drop_save_check();
    if (!has_unsaved_changes_ || current_profile_key_.isEmpty()) return true;
    const QString name = current_profile_key_;
    // A scanned profile that was not saved gets its own question, because "no" removes the whole
    // profile here and not just the latest edits.
    if (!temp_scanned_profile_.isEmpty() && temp_scanned_profile_ == name) {
        const auto answer = turkish_confirm_cancel(
            this, QStringLiteral("Kaydedilmemiş Profil"),
            QStringLiteral("'%1' profili PDF'den taratıldı ama kaydedilmedi.\n\n• EVET: Kaydet ve çık\n• HAYIR: "
                           "Kaydetme ve profili sil\n• İPTAL: Geri dön")
                .arg(name));
        if (answer == QMessageBox::Yes) return save_changes_quietly();
        if (answer == QMessageBox::No) {
            config_->delete_profile_file(name);
            temp_scanned_profile_.clear();
            return true;
        }
        return false;
    }
    const auto answer = turkish_confirm_cancel(
        this, QStringLiteral("Kaydedilmemiş Değişiklikler"),
        QStringLiteral("'%1' profilinde kaydedilmemiş değişiklikler var.\n\nKaydetmek istiyor musunuz?").arg(name));
    if (answer == QMessageBox::Yes) return save_changes_quietly();
    // After "no" has_unsaved_changes_ stays set; callers set close_confirmed_ so that the question
    // does not come again.
    return answer == QMessageBox::No;
}

void DesignManagerDialog::showEvent(QShowEvent* event) {
    // A window shown again has to ask again when it is closed.
    close_confirmed_ = false;
    QDialog::showEvent(event);
    if (draft_offer_pending_) QTimer::singleShot(0, this, &DesignManagerDialog::offer_draft);
}

void DesignManagerDialog::closeEvent(QCloseEvent* event) {
    if (!close_confirmed_ && !confirm_close()) {
        event->ignore();
        return;
    }
    // Set before the base class runs: QDialog::closeEvent() calls reject() on a visible dialog,
    // which would otherwise ask a second time.
    close_confirmed_ = true;
    QDialog::closeEvent(event);
}

bool DesignManagerDialog::is_checking_design() const {
    return preview_check_ || save_check_;
}

bool DesignManagerDialog::is_scanning() const {
    return scan_job_ != nullptr;
}

// Does nothing when no scan is running. The job is told to stop before end_scan() tidies up.
void DesignManagerDialog::stop_scan() {
    if (!scan_job_) return;
    scan_job_->stop();
    end_scan();
}

// Gives up a running check without saving. The ticket is reset as well, so that a result already
// on its way is ignored, and the save button returns to the state the edits call for.
void DesignManagerDialog::drop_save_check() {
    if (!save_check_) return;
    save_check_.reset();
    save_check_ticket_ = 0;
    btn_save_->setEnabled(has_unsaved_changes_);
}

// Ends the scan, the save check and both preview checks. It can be called repeatedly, which
// happens on closing: done() calls it, and the destructor does so again.
void DesignManagerDialog::abandon_background_work() {
    stop_scan();
    drop_save_check();
    waiting_preview_check_.reset();
    preview_check_.reset();
    preview_check_ticket_ = 0;
}

// QDialog::accept() and reject() both end here, so background work stops however the dialog
// finishes.
void DesignManagerDialog::done(int result) {
    abandon_background_work();
    QDialog::done(result);
}

void DesignManagerDialog::reject() {
    // Esc closes like "Kapat", through the same check.
    if (!close_confirmed_ && !confirm_close()) return;
    // Also set when closeEvent() led here. With the timer stopped, no preview is drawn for a
    // closed window.
    close_confirmed_ = true;
    preview_timer_->stop();
    QDialog::reject();
}
