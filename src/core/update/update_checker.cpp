/*
 * Looks for a newer release in the server's manifest and, as a separate job, downloads an
 * installer. The check fetches the manifest, reads it into entries, sorts them by version and
 * compares the last one with the running version; a signal goes out only when that one is newer,
 * and other outcomes are logged or end silently. The download passes each chunk through a sink
 * that enforces the size limit and writes the file. It ends with downloaded or error, or with
 * neither when cancelled. Both jobs take their time and size limits from the environment or the
 * constants here.
 */
#include "core/update/update_checker.h"

#include "core/update/https_get.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace {

const QByteArray kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
const QByteArray kAccept = "application/json, text/plain, */*";
// A manifest is a few kilobytes; anything far larger is not one.
constexpr qint64 kManifestMaxBytes = 4 * 1024 * 1024;

// A version number piece as its digits without leading zeros ("0" for none), so
// that pieces of any length compare as numbers.
QString number_piece(const QString& digits) {
    // Stops one short of the end so that a piece made of zeros keeps a digit: "007" becomes "7"
    // and "000" becomes "0".
    int first = 0;
    while (first < digits.size() - 1 && digits[first] == QLatin1Char('0')) ++first;
    return digits.isEmpty() ? QStringLiteral("0") : digits.mid(first);
}

QString digits_of(const QString& text) {
    // Only ASCII digits count, because compare_pieces relies on their character order. Digits on
    // both sides of other text run together: "10-beta2" gives "102".
    QString digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    return digits;
}

// Returns -1, 0 or 1. Both lists must hold digit strings without leading zeros, as number_piece
// makes them; otherwise the length test below would rank "09" above "9".
int compare_pieces(const QStringList& a, const QStringList& b) {
    const int common = static_cast<int>(std::min(a.size(), b.size()));
    for (int i = 0; i < common; ++i) {
        // Without leading zeros the longer number is the larger one, so "10" beats "9" although it
        // sorts lower as text. Pieces of equal length can then be compared as text, and no
        // conversion can overflow.
        if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
        const int order = a[i].compare(b[i]);
        if (order != 0) return order < 0 ? -1 : 1;
    }
    // When the shared pieces are equal, the longer list ranks higher: 1.2.0 comes after 1.2.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The version rule's number list.
QStringList version_pieces(const QString& version) {
    // "V1.2" gives 1, 2. Empty pieces stay and count as zero here, so "1..2" gives 1, 0, 2, while
    // sort_key drops them and gives 1, 2. Empty text, or a lone "v", reads as 0.0.0.
    const QString text = version.trimmed().toLower().remove(QLatin1Char('v'));
    if (text.isEmpty()) return {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    QStringList pieces;
    for (const QString& piece : text.split(QLatin1Char('.'))) pieces << number_piece(digits_of(piece));
    return pieces;
}

// The manifest sort key: only digits and dots kept, empty pieces dropped.
QStringList sort_key(const QString& version) {
    // Dots inside a suffix still separate pieces: "v1.2-rc.3" keeps "1.2.3". A version without a
    // digit gives an empty list, which sorts before all others.
    const QString text = version.toLower().remove(QLatin1Char('v'));
    QString kept;
    for (QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) kept += c;
    QStringList pieces;
    for (const QString& piece : kept.split(QLatin1Char('.'), Qt::SkipEmptyParts)) pieces << number_piece(piece);
    return pieces;
}

// Entries without a usable version are dropped and the rest of the manifest still counts. A
// version written as a JSON number also reads as empty text and is dropped; a missing address or
// missing notes merely stay empty.
bool add_entry(const QJsonValue& value, std::vector<UpdateEntry>* entries) {
    if (!value.isObject()) return false;
    const QJsonObject object = value.toObject();
    const QString version = object.value(QStringLiteral("version")).toString();
    if (version.isEmpty()) return false;
    entries->push_back({version, object.value(QStringLiteral("download_url")).toString(),
                        object.value(QStringLiteral("release_notes")).toString()});
    return true;
}

// Asked before the JSON is parsed, so that an HTML page gets its own log message instead of a
// parse error.
bool is_bot_page(const QByteArray& body) {
    const QByteArray trimmed = body.trimmed();
    return trimmed.left(9).toUpper() == "<!DOCTYPE" || body.toLower().contains("<html");
}

}  // namespace

// True only when the candidate is strictly newer: 1.9 against 1.10 is true, 1.9 against 1.9 is
// false. The running version goes first. InstallerVerifier uses the same rule, so a change here
// alters both what is offered and what is accepted.
bool compare_versions(const QString& current, const QString& candidate) {
    return compare_pieces(version_pieces(candidate), version_pieces(current)) > 0;
}

ManifestReading read_update_manifest(const QByteArray& body) {
    ManifestReading reading;
    if (is_bot_page(body)) {
        reading.kind = ManifestReading::Kind::BotPage;
        return reading;
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        reading.kind = ManifestReading::Kind::BadJson;
        reading.error = parse_error.errorString() + QStringLiteral(", konum %1").arg(parse_error.offset);
        return reading;
    }
    if (document.isObject()) {
        add_entry(document.object(), &reading.entries);
    } else {
        // Elements that are not usable objects are skipped. An empty inner array has an undefined
        // first element, which add_entry refuses.
        for (const QJsonValue& element : document.array()) {
            // An inner array stands for its first element only.
            if (element.isArray()) add_entry(element.toArray().first(), &reading.entries);
            else add_entry(element, &reading.entries);
        }
    }
    return reading;
}

std::vector<UpdateEntry> sort_update_entries(std::vector<UpdateEntry> entries) {
    // Ascending, so the newest entry ends up last, where check() takes it. The stable sort keeps
    // manifest order among equal versions, so the later of two equal entries wins.
    std::stable_sort(entries.begin(), entries.end(), [](const UpdateEntry& a, const UpdateEntry& b) {
        return compare_pieces(sort_key(a.version.isEmpty() ? QStringLiteral("0") : a.version),
                              sort_key(b.version.isEmpty() ? QStringLiteral("0") : b.version)) < 0;
    });
    return entries;
}

QString build_release_notes(const std::vector<UpdateEntry>& sorted_entries) {
    QString notes;
    // Walks backwards to put the newest notes first. Both texts are filled in by one arg call, so
    // a "%1" or "%2" inside a version or its notes is left as it is.
    for (auto it = sorted_entries.rbegin(); it != sorted_entries.rend(); ++it)
        notes += QStringLiteral("--- Sürüm %1 ---\n%2\n\n").arg(it->version, it->release_notes);
    return notes.trimmed();
}

// --- UpdateChecker -------------------------------------------------------------

UpdateChecker::UpdateChecker(const QString& current_version, ConfigManager* config,
                             const UpdateEnvironment& environment, QObject* parent)
    : BackgroundJob(parent), current_version_(current_version), config_(config), environment_(environment) {}

// Failures of the check end in the log and emit no signal, exceptions included; none may leave the
// thread.
void UpdateChecker::run() {
    try {
        check();
    } catch (...) {
        log_error(QStringLiteral("Güncelleme kontrolü sırasında beklenmedik hata: %1").arg(current_exception_text()));
    }
}

// Needs a config_ that is not null, which check() tests first. Once the stored moment is reached,
// the postponement is over.
bool UpdateChecker::postponed() const {
    const QString until_text = config_->value(Settings::update_postponed_until).trimmed();
    if (until_text.isEmpty()) return false;
    QDateTime until = QDateTime::fromString(until_text, Qt::ISODateWithMs);
    if (!until.isValid()) until = QDateTime::fromString(until_text, Qt::ISODate);
    // A value that is not a date does not silence anything.
    return until.isValid() && Clock::or_system(environment_.clock).now() < until;
}

void UpdateChecker::check() {
    if (!config_ || !config_->value(Settings::check_updates_at_start)) return;
    log_info(QStringLiteral("Güncelleme kontrolü başlatılıyor... (Mevcut sürüm: %1)").arg(current_version_));
    if (postponed()) {
        log_info(QStringLiteral("Güncelleme bildirimi 7 gün ertelendiği için atlanıyor."));
        return;
    }
    const SmallFetch fetch = fetch_small(environment_.manifest_url(), environment_,
                                         {{"User-Agent", kUserAgent}, {"Accept", kAccept}},
                                         environment_.check_timeout_ms, environment_.check_deadline_ms,
                                         kManifestMaxBytes, [this] { return stop_requested_.load(); });
    // Tested before fetch.ok, because a stopped fetch is not ok either and would be logged as a
    // connection error.
    if (stop_requested_.load()) return;
    if (!fetch.ok) {
        log_error(QStringLiteral("Güncelleme kontrolü bağlantı hatası: %1").arg(fetch.error));
        return;
    }
    const ManifestReading reading = read_update_manifest(fetch.body);
    if (reading.kind == ManifestReading::Kind::BotPage) {
        log_error(QStringLiteral("Güncelleme sunucusu güvenlik doğrulaması (Captcha/Bot Protection) istedi. "
                                 "Güncelleme denetlenemedi."));
        return;
    }
    if (reading.kind == ManifestReading::Kind::BadJson) {
        // The body comes from the server, so only its first 100 characters are logged, and those
        // escaped.
        log_error(QStringLiteral("Güncelleme JSON dosyası ayrıştırılamadı (Hata: %1). İçerik özeti: %2...")
                      .arg(reading.error, escape_log_value(QString::fromUtf8(fetch.body).left(100))));
        return;
    }
    if (reading.entries.empty()) return;
    const std::vector<UpdateEntry> sorted = sort_update_entries(reading.entries);
    // back() needs at least one entry, which the empty test above ensures.
    const UpdateEntry& newest = sorted.back();
    if (!compare_versions(current_version_, newest.version)) {
        log_info(QStringLiteral("Güncelleme kontrolü tamamlandı. Uygulama güncel (v%1).").arg(current_version_));
        return;
    }
    log_info(QStringLiteral("Yeni bir güncelleme bulundu: %1 (Mevcut: %2)")
                 .arg(escape_log_value(newest.version), current_version_));
    // The notes cover every entry read from the manifest, including versions not newer than the
    // running one.
    emit update_available(newest.version, build_release_notes(sorted), newest.download_url);
}

// --- FileDownloader ------------------------------------------------------------

FileDownloader::FileDownloader(const QString& url, const UpdateEnvironment& environment, QObject* parent)
    : BackgroundJob(parent), url_(url), environment_(environment) {}

// For an address ending in "setup.msi?id=5" the last path piece is taken, the query cut off and
// ".msi" returned. A name without a dot, or with an extension the pattern refuses, gets ".exe".
QString FileDownloader::target_suffix(const QString& url) {
    QString name = url.section(QLatin1Char('/'), -1);
    name = name.section(QLatin1Char('?'), 0, 0);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    // Only a plain extension reaches a file name: nothing that could leave the folder.
    static const QRegularExpression plain(QStringLiteral("^\\.[A-Za-z0-9]{1,10}$"));
    return plain.match(suffix).hasMatch() ? suffix : QStringLiteral(".exe");
}

QString FileDownloader::choose_target() const {
    const QString suffix = target_suffix(url_);
    const QDir folder(environment_.effective_download_dir());
    const QString target = folder.absoluteFilePath(QStringLiteral("Orvella_Setup") + suffix);
    // exists() follows links and is false for one whose target is missing, so links are tested
    // separately. Otherwise such a name would seem free and run() would then fail to create the
    // file.
    if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) return target;
    if (QFile::remove(target)) return target;
    // Reached when the old file cannot be removed, for example because it is still in use. The
    // seconds in the name give this download a different target.
    const qint64 seconds = Clock::or_system(environment_.clock).now_seconds();
    return folder.absoluteFilePath(QStringLiteral("Orvella_Setup_%1%2").arg(seconds).arg(suffix));
}

namespace {

// Where the installer's bytes go: the announced and the received size are held
// to the environment's limit, every chunk is written or the transfer stops.
class InstallerSink {
public:
    // Keeps a reference to the file, which must be open and outlive the sink.
    InstallerSink(QFile& file, qint64 limit, std::function<void(qint64, qint64)> progress)
        : file_(file), limit_(limit), progress_(std::move(progress)) {}

    bool accept_length(const QByteArray& length, QString* why) {
        // A missing length is accepted: total_ stays 0, and write() alone enforces the limit.
        if (length.isEmpty()) return true;
        bool number = false;
        total_ = length.toLongLong(&number);
        // toLongLong also reports failure for a number too large for 64 bits, so that is refused
        // here as well.
        if (!number || total_ < 0) {
            *why =
                QStringLiteral("Content-Length bir sayı değil: %1").arg(escape_log_value(QString::fromLatin1(length)));
            return false;
        }
        if (total_ > limit_) {
            *why = QStringLiteral("yükleyici %1 bayttan büyük (%2 bayt)").arg(limit_).arg(total_);
            return false;
        }
        return true;
    }

    bool write(const QByteArray& chunk, QString* why) {
        // Checked before writing, so the file never grows past the limit. With a limit of 100 and
        // 90 received, a chunk of 20 is refused and the file stays at 90.
        if (received_ + chunk.size() > limit_) {
            *why = QStringLiteral("yükleyici %1 bayttan büyük").arg(limit_);
            return false;
        }
        // A short write counts as a failure too, since the following chunks would land at the
        // wrong place.
        if (file_.write(chunk) != chunk.size()) {
            *why = QStringLiteral("%1 yazılamadı: %2").arg(file_.fileName(), file_.errorString());
            return false;
        }
        received_ += chunk.size();
        progress_(received_, total_);
        return true;
    }

private:
    QFile& file_;
    const qint64 limit_;
    std::function<void(qint64, qint64)> progress_;
    qint64 total_ = 0;
    qint64 received_ = 0;
};

// The time limit callback holds its own copy of the environment, so the returned options do not
// depend on the caller's object.
HttpsGet::Options installer_transfer(const UpdateEnvironment& environment) {
    HttpsGet::Options options;
    options.connect_timeout_ms = environment.connect_timeout_ms;
    options.read_timeout_ms = environment.read_timeout_ms;
    options.chunk_size = FileDownloader::CHUNK_SIZE;
    // Follows the announced size, or without one what has arrived so far.
    options.time_limit_ms = [environment](qint64 announced, qint64 received) {
        // With 50 announced and 10 received the limit is that for 50; with nothing announced it is
        // that for 10 and is worked out anew as bytes arrive.
        return environment.download_time_limit_ms(std::max(announced, received));
    };
    return options;
}

}  // namespace

void FileDownloader::run() {
    QString path;
    try {
        // Nothing but HTTPS is asked for, and nothing is written for anything else.
        const QString refused = HttpsGet::refusal(QUrl(url_));
        if (!refused.isEmpty()) return report_error(refused);
        path = choose_target();
        log_info(QStringLiteral("İndirme başlatılıyor: %1 -> %2").arg(escape_log_value(url_), path));
        QFile file(path);
        // A new file of our own: a name planted meanwhile is refused, never followed.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return report_error(QStringLiteral("%1 oluşturulamadı: %2").arg(path, file.errorString()));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // The callbacks below refer to this sink and file. That holds because get.run() returns
        // only after the transfer has ended, while both still exist.
        InstallerSink sink(file, environment_.max_installer_bytes,
                           [this](qint64 received, qint64 total) { emit progress(received, total); });
        HttpsGet get;
        get.should_stop = [this] { return cancelled_.load(); };
        get.on_headers = [&sink](const QByteArray& length, QString* why) { return sink.accept_length(length, why); };
        get.on_chunk = [&sink](const QByteArray& chunk, QString* why) { return sink.write(chunk, why); };
        const HttpsGet::Result result = get.run(QUrl(url_), environment_, installer_transfer(environment_));

        // A cancelled transfer removes its partial file and emits neither downloaded nor error.
        if (result == HttpsGet::Result::Stopped) {
            file.close();
            file.remove();
            return;
        }
        QString failure = result == HttpsGet::Result::Failed ? get.error() : QString();
        // QFile buffers its writes, so a full disk may show only at this flush. It must succeed
        // before downloaded is emitted.
        if (failure.isEmpty() && !file.flush()) failure = file.errorString();
        file.close();
        if (!failure.isEmpty()) {
            file.remove();  // nothing half-written stays behind
            return report_error(failure);
        }
        // A cancel after the last chunk keeps the complete file and says nothing.
        if (cancelled_.load()) return;
        emit downloaded(path);
    } catch (...) {
        const QString message = current_exception_text();
        // The file object was destroyed when the exception left the try block, so the file is
        // already closed and can be removed by name. An empty path means that no target had been
        // chosen yet.
        if (!path.isEmpty()) QFile::remove(path);
        report_error(message);
    }
}

void FileDownloader::report_error(const QString& message) {
    log_error(QStringLiteral("Dosya indirme hatası: %1").arg(message));
    emit error(message);
}
