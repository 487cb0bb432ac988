/*
 * Copies a source PDF into a destination folder under a name built from its first record and the
 * time, and remembers the SHA-256 of its content so that the same bytes are not copied twice. An
 * intake passes through the file check, the wait for a free file, the digest, the PDF rules and
 * the extraction before anything is written. The processed and in-progress digests are shared by
 * parallel intakes and guarded by one mutex, which is not held while a PDF is read. A JSON history
 * carries the processed digests over to the next run and is rebuilt when it cannot be parsed.
 */
#include "core/intake/standalone_manager.h"

#include "core/intake/intake_file_check.h"
#include "core/pdf/pdf_parser.h"
#include "platform/file_holders.h"
#include "platform/process.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/json.h"
#include "utils/logger.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <exception>
#include <stdexcept>

const char* const StandaloneManager::UNKNOWN_PATIENT = "BILINMEYEN_HASTA";

// Each entry must end in a four-character ".exe", because is_blocking_app cuts four characters off
// to get the bare name.
const QStringList StandaloneManager::BLOCKING_APPS = {
    "Acrobat.exe",    "AcroRd32.exe", "FoxitReader.exe", "FoxitPDFReader.exe",
    "SumatraPDF.exe", "NitroPDF.exe", "RTFEditor.exe",   "PDFXEdit.exe",
};

// Viewers of the Linux desktops; the Windows names above count without ".exe".
const QStringList StandaloneManager::LINUX_BLOCKING_APPS = {
    "evince", "okular", "atril", "xreader", "qpdfview", "zathura", "mupdf", "xpdf", "acroread",
};

namespace {

// Clears an in-progress mark on every way out of an intake.
class InProgressMark {
public:
    InProgressMark(std::mutex& mutex, QSet<QString>& set) : mutex_(mutex), set_(set) {}
    // An empty hash means this intake claimed nothing, so nothing is removed. The destructor takes
    // the mutex itself, so the thread must not hold it when the mark goes out of scope.
    ~InProgressMark() {
        if (hash_.isEmpty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        set_.remove(hash_);
    }
    void set(const QString& hash) { hash_ = hash; }

private:
    std::mutex& mutex_;
    QSet<QString>& set_;
    QString hash_;
};

// A missing key or a value of another type gives an empty string, since get would throw on a
// number or null.
std::string json_string(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString record_string(const LabelRecord& record, const char* key) {
    if (!record.is_object()) return QString();
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return QString();
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

// The whole name must match, ignoring case and outer blanks: "acrobat" and "ACROBAT.EXE" both
// match "Acrobat.exe", while "Acrobat2.exe" does not. Both lists are consulted on every platform.
bool StandaloneManager::is_blocking_app(const QString& executable_name) {
    const QString name = executable_name.trimmed();
    if (name.isEmpty()) return false;
    for (const QString& app : BLOCKING_APPS) {
        if (name.compare(app, Qt::CaseInsensitive) == 0) return true;
        if (name.compare(app.chopped(4), Qt::CaseInsensitive) == 0) return true;
    }
    for (const QString& app : LINUX_BLOCKING_APPS)
        if (name.compare(app, Qt::CaseInsensitive) == 0) return true;
    return false;
}

StandaloneManager::StandaloneManager(PDFParser* parser, ConfigManager* config, const Clock* clock)
    : parser_(parser), config_(config), clock_(Clock::or_system(clock)) {
    // Runs last, because rebuilding a damaged history already needs the clock and the
    // configuration.
    load_hashes();
}

// All three are milliseconds. A blocking viewer is ended only if terminate_after_ms passes before
// timeout_ms does.
void StandaloneManager::set_ready_timings(int timeout_ms, int terminate_after_ms, int poll_ms) {
    ready_timeout_ms_ = timeout_ms;
    terminate_after_ms_ = terminate_after_ms;
    ready_poll_ms_ = poll_ms;
}

QString StandaloneManager::history_path() { return base_data_dir() + "/standalone_history.json"; }

// Returns a copy taken under the lock, so the caller can go through it while intakes keep adding
// digests.
QSet<QString> StandaloneManager::processed_hashes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return processed_hashes_;
}

// The set and the file go under one lock, so no intake can write a record between the two steps.
// Afterwards, content copied earlier counts as new again.
void StandaloneManager::clear_history() {
    std::lock_guard<std::mutex> lock(mutex_);
    processed_hashes_.clear();
    QFile::remove(history_path());  // a failure is of no consequence
}

// The result has three forms: a string with the path of the copy, false when the file check or the
// PDF rules refused the source, and an invalid QVariant for everything else, such as a locked
// file, known content or an error. Exceptions end here as a log line, so callers need no handler.
QVariant StandaloneManager::process_and_copy(const QString& filepath, const QString& dest_dir) {
    try {
        return process_file(filepath, dest_dir);
    } catch (const std::exception& e) {
        log_error(QStringLiteral("[Standalone] Kopyalama/İşlem hatası: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        log_error(QStringLiteral("[Standalone] Kopyalama/İşlem hatası: %1").arg(QStringLiteral("bilinmeyen hata")));
    }
    return QVariant();
}

QVariant StandaloneManager::process_file(const QString& filepath, const QString& dest_dir) {
    const QString filename = QFileInfo(filepath).fileName();
    if (!QFileInfo::exists(filepath)) return QVariant();
    // Before anything opens it: a pipe, a device or a huge file is never read.
    const QString refusal = intake_file_check::refusal(filepath);
    if (!refusal.isEmpty()) {
        log_warning(QStringLiteral("[Standalone] Kural dışı dosya kopyalanmadı: %1 - %2").arg(filename, refusal));
        return QVariant(false);
    }

    // Comes before the digest and the parser, so that neither starts on a file another program
    // still holds.
    if (!wait_for_file_ready(filepath)) {
        log_error(QStringLiteral("[Standalone] Dosya kilitli veya hazır değil (Timeout): %1").arg(filename));
        return QVariant();
    }

    const std::optional<QString> file_hash = calculate_hash(filepath);
    // Declared before any lock in this function, so that it is destroyed after them. It releases
    // the claim on every return and on an exception.
    InProgressMark mark(mutex_, in_progress_hashes_);
    if (file_hash) {
        // The check and the insert share one lock. If they were split, two intakes with the same
        // content could both find it unknown and copy it twice.
        std::lock_guard<std::mutex> lock(mutex_);
        // Content copied before, or being copied by another intake right now.
        if (processed_hashes_.contains(*file_hash) || in_progress_hashes_.contains(*file_hash)) return QVariant();
        in_progress_hashes_.insert(*file_hash);
        // Set only after this intake's own insert. On the duplicate return above the mark stays
        // empty, so it cannot remove the claim of the intake that is still working.
        mark.set(*file_hash);
    }

    // Runs without the mutex, so a slow PDF does not hold up other intakes. A refused file's
    // digest is not added to the processed set, so the file is checked afresh when it is offered
    // again.
    const auto [valid, error_msg] = parser_->validate_rules(filepath);
    if (!valid) {
        log_warning(QStringLiteral("[Standalone] Kural dışı dosya kopyalanmadı: %1 - %2").arg(filename, error_msg));
        return QVariant(false);
    }

    const std::optional<LabelRecords> records = parser_->extract_data(filepath);
    if (!records || records->empty()) return QVariant();

    // Only the first record names the copy. A blank name ends the intake without a copy.
    const QString name = record_string(records->front(), "ad_soyad").trimmed();
    if (name.isEmpty()) return QVariant();
    QString clean_name = get_safe_filename(name);
    // A name made only of dropped characters, such as "...", comes back empty and gets the fixed
    // name instead.
    if (clean_name.isEmpty()) clean_name = QString::fromLatin1(UNKNOWN_PATIENT);

    // Held from choosing the name to writing the history, so two intakes cannot pick the same free
    // name or overwrite each other's record. It is declared after mark and so released first; the
    // other way round, the mark's destructor would wait for a mutex its own thread holds.
    std::lock_guard<std::mutex> lock(mutex_);
    // Month, day and time without the year: 5 March 14:07:09 gives "0305140709".
    const QString timestamp = clock_.now().toString(QStringLiteral("MMddHHmmss"));
    const QString new_filename = free_name(dest_dir, clean_name, timestamp);
    if (new_filename.isEmpty()) {
        // Never replace an existing file: the next scan offers the source again.
        log_error(QStringLiteral("[Standalone] Boş dosya adı bulunamadı (%1_%2 ve _01.._%3 dolu), kopyalanmadı: %4")
                      .arg(clean_name, timestamp)
                      .arg(MAX_NAME_COUNTER)
                      .arg(filename));
        return QVariant();
    }
    const QString dest_path = QDir(dest_dir).filePath(new_filename);

    // The times are read before the copy, because reading the source may itself change its access
    // time.
    const QFileInfo source(filepath);
    const QDateTime modified = source.fileTime(QFileDevice::FileModificationTime);
    const QDateTime accessed = source.fileTime(QFileDevice::FileAccessTime);
    QFile in(filepath);
    // QFile::copy does not overwrite an existing file but fails. The exception is logged by
    // process_and_copy, and the digest stays unprocessed, so the source can be tried again.
    if (!in.copy(dest_path)) throw std::runtime_error(in.errorString().toStdString());
    {
        // setFileTime needs an open file, and ReadWrite keeps the content where WriteOnly alone
        // would truncate it. A failure costs only the times: the copy still counts.
        QFile out(dest_path);
        if (!out.open(QIODevice::ReadWrite) || !out.setFileTime(modified, QFileDevice::FileModificationTime) ||
            !out.setFileTime(accessed.isValid() ? accessed : modified, QFileDevice::FileAccessTime))
            log_warning(QStringLiteral("[Standalone] Dosya zamanı aktarılamadı: %1 - %2").arg(new_filename, out.errorString()));
    }

    // Remembered only once the copy exists. Without a digest the copy is still returned, but
    // neither the set nor the history learns of it.
    if (file_hash) {
        processed_hashes_.insert(*file_hash);
        log_to_history(filename, new_filename, *file_hash);
    }
    log_info(QStringLiteral("[Standalone] Dosya İsimlendirildi ve Kopyalandı: %1 -> %2").arg(filename, new_filename));
    return QVariant(dest_path);
}

// Tries the plain name, then numbered ones: "AYSE_0305140709.pdf", "AYSE_0305140709_01.pdf",
// "AYSE_0305140709_02.pdf". An empty result means that all are taken. The answer holds among
// intakes only while the caller keeps the mutex.
QString StandaloneManager::free_name(const QString& dest_dir, const QString& clean_name, const QString& timestamp) {
    const QDir dir(dest_dir);
    QString candidate = QStringLiteral("%1_%2.pdf").arg(clean_name, timestamp);
    if (!dir.exists(candidate)) return candidate;
    for (int counter = 1; counter <= MAX_NAME_COUNTER; ++counter) {
        candidate = QStringLiteral("%1_%2_%3.pdf").arg(clean_name, timestamp).arg(counter, 2, 10, QLatin1Char('0'));
        if (!dir.exists(candidate)) return candidate;
    }
    return QString();
}

// Polls until the file is free or the timeout has passed. Viewers are ended at most once per wait,
// after the grace period, and the polling then goes on to see whether the file came free.
bool StandaloneManager::wait_for_file_ready(const QString& filepath) {
    QElapsedTimer timer;
    timer.start();
    bool terminated = false;
    const std::string path = filepath.toUtf8().toStdString();
    while (timer.elapsed() < ready_timeout_ms_) {
        if (platform::file_is_free(path)) return true;
        if (timer.elapsed() > terminate_after_ms_ && !terminated) {
            stop_blocking_apps(filepath);
            terminated = true;
        }
        QThread::msleep(static_cast<unsigned long>(ready_poll_ms_));
    }
    return false;
}

int StandaloneManager::stop_blocking_apps(const QString& filepath) {
    const QString filename = QFileInfo(filepath).fileName();
    // With no configuration the setting is not consulted and viewers are ended.
    if (config_ && !config_->value(Settings::force_close_pdf)) {
        log_info(QStringLiteral("[Standalone] Dosya kilitli, programları sonlandırma kapalı: %1").arg(filename));
        return 0;
    }
    std::vector<platform::FileHolder> holders;
    std::string error;
    if (!platform::list_file_holders(filepath.toUtf8().toStdString(), &holders, &error)) {
        log_error(QStringLiteral("[Standalone] Süreç sonlandırma hatası: %1").arg(QString::fromStdString(error)));
        return 0;
    }
    // Only a listed viewer holding this very file is ended; a user's other
    // documents and other programs are left alone.
    int ended = 0;
    for (const auto& holder : holders) {
        const QString exe = QString::fromStdString(holder.executable_name);
        if (!is_blocking_app(exe)) continue;
        // The viewer is first asked to close and gets one second before it is killed. The second
        // wait lets the killed process go, so that its hold on the file can end before the next
        // poll.
        platform::request_terminate(holder.pid);
        if (!platform::wait_for_exit(holder.pid, 1000)) {
            platform::kill_process(holder.pid);
            platform::wait_for_exit(holder.pid, 1000);
        }
        log_info(QStringLiteral("[Standalone] Dosyayı kilitleyen program sonlandırıldı: %1 (PID %2) - %3")
                     .arg(exe)
                     .arg(holder.pid)
                     .arg(filename));
        ++ended;
    }
    log_info(QStringLiteral("[Standalone] Kilit kırma gizli modda çalıştırıldı: %1 program sonlandırıldı.").arg(ended));
    return ended;
}

// Gives the digest as 64 lowercase hex digits, the form the history stores and the rebuild
// searches for. The file is read block by block, so its size does not matter for memory.
std::optional<QString> StandaloneManager::calculate_hash(const QString& filepath) const {
    QFile file(filepath);
    if (!file.open(QIODevice::ReadOnly)) {
        log_error(QStringLiteral("[Standalone] Hash hesaplama hatası: %1").arg(file.errorString()));
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char block[HASH_BLOCK_SIZE];
    for (;;) {
        const qint64 n = file.read(block, HASH_BLOCK_SIZE);
        // A read error must not end the loop like the end of the file does: the digest of a partly
        // read file would stand for content that does not exist.
        if (n < 0) {
            log_error(QStringLiteral("[Standalone] Hash hesaplama hatası: %1").arg(file.errorString()));
            return std::nullopt;
        }
        if (n == 0) break;
        hash.addData(QByteArrayView(block, static_cast<qsizetype>(n)));
    }
    return QString::fromLatin1(hash.result().toHex());
}

void StandaloneManager::load_hashes() {
    const QString path = history_path();
    const QFileInfo info(path);
    // A missing or empty file is simply no history yet, not a damaged one.
    if (!info.exists() || info.size() == 0) return;
    QByteArray bytes;
    Json data;
    QString error;
    {
        // The inner scope closes the file before a rebuild copies and replaces it; an open handle
        // could block the replacement on Windows.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            log_error(QStringLiteral("[Standalone] Hash yükleme hatası: %1").arg(file.errorString()));
            return;
        }
        bytes = file.readAll();
    }
    if (!json_io::parse(bytes, &data, &error) || !data.is_array()) {
        rebuild_damaged_history(bytes, error.isEmpty() ? QStringLiteral("bir dizi değil") : error);
        return;
    }
    try {
        for (const Json& entry : data) {
            if (!entry.is_object()) throw std::runtime_error("geçmiş kaydı bir nesne değil");
            const auto it = entry.find("hash");
            if (it != entry.end() && it->is_string() && !it->get<std::string>().empty())
                processed_hashes_.insert(QString::fromStdString(it->get<std::string>()));
        }
    } catch (const std::exception& e) {
        log_error(QStringLiteral("[Standalone] Hash yükleme hatası: %1").arg(QString::fromUtf8(e.what())));
    }
}

// A damaged history would make every source of the folder count as new and be
// copied and printed again. The file is kept aside and the memory rebuilt from
// what is left: every entry still readable in it, every digest still written
// in it, and the copies still in the watched folder (a copy holds its source's
// very bytes, so its digest is the source's).
void StandaloneManager::rebuild_damaged_history(const QByteArray& damaged, const QString& why) {
    const QString path = history_path();
    const QString stamp = clock_.now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString kept;
    // The number keeps damaged files of the same second apart: the first has no suffix, the next
    // gets "_2". If no copy succeeds, kept stays empty and the rebuild goes on, with the log
    // saying so.
    for (int n = 1; n <= 1000 && kept.isEmpty(); ++n) {
        const QString candidate = QFileInfo(path).absolutePath() + QStringLiteral("/standalone_history_damaged_") + stamp +
                                  (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + QStringLiteral(".json");
        if (!QFileInfo::exists(candidate) && QFile::copy(path, candidate)) kept = candidate;
    }

    Json entries = Json::array();
    // The first record of a digest wins. The passes therefore run from the richest source to the
    // poorest: whole entries with their names, then bare digests, then files in the watched
    // folder.
    auto add = [&](const QString& hash, const QString& original, const QString& copy, const QString& when) {
        if (processed_hashes_.contains(hash)) return;
        processed_hashes_.insert(hash);
        Json entry = Json::object();
        entry["timestamp"] = when.toStdString();
        entry["original_name"] = original.toStdString();
        entry["new_name"] = copy.toStdString();
        entry["hash"] = hash.toStdString();
        entries.push_back(std::move(entry));
    };
    // Matches only a pair of braces with no brace inside, so one broken entry does not swallow its
    // neighbours. An entry with a brace in one of its names is left to the digest search.
    static const QRegularExpression whole_entry(QStringLiteral("\\{[^{}]*\\}"));
    static const QRegularExpression plain_digest(QStringLiteral("^[0-9a-f]{64}$"));
    static const QRegularExpression digest(QStringLiteral("\"hash\"\\s*:\\s*\"([0-9a-f]{64})\""));
    const QString text = QString::fromUtf8(damaged);
    for (auto it = whole_entry.globalMatch(text); it.hasNext();) {
        Json entry;
        if (!json_io::parse(it.next().captured(0).toUtf8(), &entry) || !entry.is_object()) continue;
        const QString hash = QString::fromStdString(json_string(entry, "hash"));
        if (plain_digest.match(hash).hasMatch())
            add(hash, QString::fromStdString(json_string(entry, "original_name")),
                QString::fromStdString(json_string(entry, "new_name")), QString::fromStdString(json_string(entry, "timestamp")));
    }
    const int read_back = int(entries.size());
    const QString now = clock_.now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // Catches entries that no longer parse, for example a last one cut off after its "hash" value
    // with no closing brace. Digests already taken are skipped by add, and the new records carry
    // the present time and no names.
    for (auto it = digest.globalMatch(text); it.hasNext();) add(it.next().captured(1), QString(), QString(), now);
    // With 3 entries read whole and 5 after this pass, 2 were saved by their digest alone.
    const int digests_only = int(entries.size()) - read_back;

    int copies = 0;
    const QString watched = config_ ? config_->value(Settings::watched_folder) : QString();
    if (!watched.isEmpty()) {
        const QDir dir(watched);
        for (const QString& name : dir.entryList({QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files)) {
            const std::optional<QString> hash = calculate_hash(dir.filePath(name));
            // Checked here as well as in add, so that copies counts only the files that really
            // brought a new digest.
            if (!hash || processed_hashes_.contains(*hash)) continue;
            add(*hash, QString(), name, now);
            ++copies;
        }
    }
    // Drops from the front, so entries read back go before the folder's copies. The dropped
    // digests remain in memory for this run but are not in the new file.
    if (entries.size() > static_cast<size_t>(HISTORY_LIMIT))
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - HISTORY_LIMIT));
    QString error;
    const bool written = json_io::write_json_atomic(path, entries, 2, &error);
    log_warning(QStringLiteral("[Standalone] standalone_history.json bozuk (%1); %2. Geçmiş yeniden kuruldu: %3 kayıt "
                               "okundu, %4 özet kurtarıldı, izlenen klasördeki %5 kopya eklendi%6. Bunların kaynakları "
                               "yeniden kopyalanmaz ve yazdırılmaz.")
                    .arg(why,
                         kept.isEmpty() ? QStringLiteral("bozuk dosya bir kenara kopyalanamadı")
                                        : QStringLiteral("bozuk dosya %1 olarak saklandı").arg(QDir::toNativeSeparators(kept)))
                    .arg(read_back)
                    .arg(digests_only)
                    .arg(copies)
                    .arg(written ? QString() : QStringLiteral(" (yeni dosya yazılamadı: %1)").arg(error)));
}

// The caller must hold the mutex: the whole file is read, extended and replaced, and two writers
// at once would lose a record. Failures are only logged, so a finished copy stays a success and
// its digest still counts for this run.
void StandaloneManager::log_to_history(const QString& original_name, const QString& new_name, const QString& file_hash) {
    try {
        const QString path = history_path();
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw std::runtime_error("veri klasörü oluşturulamadı");
        Json history = Json::array();
        Json existing;
        if (json_io::read_file(path, &existing) && existing.is_array()) history = std::move(existing);
        Json entry = Json::object();
        entry["timestamp"] = clock_.now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toStdString();
        entry["original_name"] = original_name.toStdString();
        entry["new_name"] = new_name.toStdString();
        entry["hash"] = file_hash.toStdString();
        history.push_back(std::move(entry));
        // New records are appended, so the front is the oldest part: two records over the limit
        // remove the first two.
        if (history.size() > static_cast<size_t>(HISTORY_LIMIT))
            history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - HISTORY_LIMIT));
        QString error;
        if (!json_io::write_json_atomic(path, history, 2, &error)) throw std::runtime_error(error.toStdString());
    } catch (const std::exception& e) {
        log_error(QStringLiteral("[Standalone] Geçmiş JSON kaydetme hatası: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Makes an upper-case file name part: "Ayşe  Öz-Çelik." becomes "Ayse__Oz-Celik." by the table,
// loses its dot, and ends as "AYSE_OZ-CELIK". The result may be empty, which the caller must
// handle.
QString StandaloneManager::get_safe_filename(const QString& text) {
    // The two strings are matched by position and must stay equally long; the final blank maps to
    // the underscore.
    static const QString from = QStringLiteral("çğıöşüÇĞİÖŞÜ ");
    static const QString to = QStringLiteral("cgiosuCGIOSU_");
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        const int i = from.indexOf(c);
        s.append(i >= 0 ? to.at(i) : c);
    }
    QString kept;
    kept.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Letters and digits of every script (a surrogate pair as one character).
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            const char32_t ucs = QChar::surrogateToUcs4(c, s.at(i + 1));
            if (QChar::isLetterOrNumber(ucs)) kept.append(c).append(s.at(i + 1));
            // Steps over the low half, which was kept or dropped together with the high one.
            ++i;
            continue;
        }
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c.isSpace()) kept.append(c);
    }
    kept = kept.trimmed().toUpper();
    // The Unicode option makes \s cover the non-ASCII white space that isSpace let through. A tab
    // next to an underscore also joins the run, so any mix of them becomes one underscore.
    static const QRegularExpression runs(QStringLiteral("[\\s_]+"), QRegularExpression::UseUnicodePropertiesOption);
    kept.replace(runs, QStringLiteral("_"));
    return kept;
}
