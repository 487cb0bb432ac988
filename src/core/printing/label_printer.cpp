/*
 * Prints label records to a spooler printer or, for the virtual printer, into PDF files.
 * print_label and print_batch_labels settle the printer name and technology, get the design from
 * read_design, let an engine render it and deliver through spool_raw or print_image.
 * write_virtual_pdf claims a file name first, then draws the page into it and removes it if
 * anything fails. Public results are booleans with the cause in the log; the optional jobs list
 * collects what the caller can follow. One mutex keeps the deliveries to the spooler apart.
 */
#include "core/printing/label_printer.h"

#include "core/labels/design_limits.h"
#include "core/labels/engines/graphic_engine.h"
#include "core/labels/engines/language_engine.h"
#include "core/labels/engines/engine_manager.h"
#include "platform/spooler.h"
#include "core/labels/design_renderer.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/logger.h"
#include "utils/printer_resolution.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

// Has to contain kVirtualMarker, since the print methods recognise the virtual printer by that
// text and not by the full name.
const QString LabelPrinter::VIRTUAL_PRINTER = QStringLiteral("Sanal PDF Yazıcı (Test)");

namespace {

const QString kVirtualMarker = QStringLiteral("Sanal PDF");
const char* const kRawDocumentName = "Raw Label";
const char* const kRasterDocumentName = "Orvella Label";
const QString kPdfCreator = QStringLiteral("Orvella Virtual Printer");

// Compares in lower case only, which is why write_virtual_pdf lowers the setting before it asks.
bool is_native_technology(const QString& tech) {
    return tech == QLatin1String("zpl") || tech == QLatin1String("tspl") || tech == QLatin1String("pplb") ||
           tech == QLatin1String("ezpl");
}

QString what_of(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Longest barcode and page texts kept in a file name, in UTF-8 bytes: with the
// rest of the name and the folder well inside every system's limits.
constexpr int kMaxBarcodeBytes = 64;
// At its longest a stem is 107 bytes: 64 + 9 for the barcode and its hash, 2 for "_P", 16 + 9 for
// the page and its hash, 1 for "_" and 6 for the time. A counter such as "_9999" and the extension
// add 9 more.
constexpr int kMaxPageBytes = 16;

// Characters that would change what a file name means (a Windows drive or
// stream colon, wildcards, quotes, redirections) or that no file system takes,
// and control and invisible format characters.
bool unsafe_in_file_name(char32_t c) {
    // Slash and backslash are absent here because file_stem_part replaces them before it asks.
    switch (c) {
        case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|': return true;
        default: break;
    }
    // Covers the C0 controls, DEL and the C1 controls up to 0x9F.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Format || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph || category == QChar::Other_Surrogate ||
           category == QChar::Other_NotAssigned;
}

// One part of the virtual printer's file stem (see compose_virtual_stem).
QString file_stem_part(const std::string& original, int max_bytes) {
    // Builds a readable part and, when it was altered, adds the start of a hash of the original
    // bytes. "a:b" and "a*b" both read "a_b" but end in different hashes, so they stay apart.
    // Replacing a slash or backslash alone adds no hash.
    const QString text = QString::fromStdString(original);
    // Text that is not valid UTF-8 has lost bytes in the conversion.
    bool changed = text.toUtf8() != QByteArray::fromStdString(original);
    QString out;
    int bytes = 0;
    // Walks whole code points, so that a character outside the basic plane is never cut in half.
    for (const char32_t c : text.toUcs4()) {
        QString piece = QString::fromUcs4(&c, 1);
        if (c == U'/' || c == U'\\') {
            // Not marked as changed: "a/b" simply becomes "a_b". Should two labels meet on one
            // name this way, claim_virtual_stem numbers them.
            piece = QStringLiteral("_");
        } else if (unsafe_in_file_name(c) || (out.isEmpty() && c == U'.')) {
            piece = QStringLiteral("_");  // a leading dot would hide the file
            changed = true;
        }
        // The limit is in UTF-8 bytes, not characters: "ş" counts as two.
        const int piece_bytes = static_cast<int>(piece.toUtf8().size());
        // Stops at the first character that does not fit instead of trying shorter ones after it,
        // so the result is a true beginning of the text. A barcode of 65 ASCII characters keeps 64
        // and gets the hash.
        if (bytes + piece_bytes > max_bytes) {
            changed = true;
            break;
        }
        out += piece;
        bytes += piece_bytes;
    }
    if (!changed) return out;
    // Hashes the bytes as they came, not the converted text, so that two broken inputs that look
    // alike after conversion still differ.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(original), QCryptographicHash::Sha256);
    return out + QLatin1Char('~') + QString::fromLatin1(hash.toHex().left(8));
}

}  // namespace

// The config and clock pointers are borrowed. Without a printing interface the object stays
// usable, because the virtual printer does not need the spooler.
LabelPrinter::LabelPrinter(ConfigManager* config, const Clock* clock)
    : config_(config), clock_(clock), engines_(std::make_unique<EngineManager>()) {
    if (!platform::printing_available())
        log_warning(QStringLiteral("[Printer] Bu sistemde yazdırma arayüzü yok: fiziksel yazdırma kapalı, "
                                   "yalnızca sanal yazıcı kullanılabilir."));
}

// Must stay where EngineManager is a complete type, as the unique_ptr deletes it here.
LabelPrinter::~LabelPrinter() = default;

EngineManager& LabelPrinter::engines() { return *engines_; }

// The fallback stands in for a missing config and for a JSON null. Any other stored value goes
// through value_text and is returned as it comes out.
QString LabelPrinter::setting_text(SettingKey<QString> key, const QString& fallback) const {
    if (!config_) return fallback;
    const Json v = config_->get(key, nullptr);
    if (v.is_null()) return fallback;
    return QString::fromStdString(value_text(v));
}

LabelSettings LabelPrinter::label_settings() const {
    return config_ ? LabelSettings::from_store(*config_) : LabelSettings{};
}

int LabelPrinter::dpi_setting(int fallback) const {
    return printer_resolution::configured(config_, fallback);
}

// Hands over the address of abandoned_, not its value, so a later change of the flag is visible
// during the call. This object must therefore outlive the calls it makes.
platform::SpoolerCall LabelPrinter::spooler_call() const {
    platform::SpoolerCall call;
    call.abandon = &abandoned_;
    return call;
}

// Separates "no printers" from "could not ask". A system without a printing interface gives true
// with an empty list; only an error from the spooler gives false. print_label relies on the
// difference to decide whether a label may be diverted.
bool LabelPrinter::query_printers(QStringList* names, QString* error) const {
    names->clear();
    if (!platform::printing_available()) return true;
    std::string err;
    std::vector<std::string> installed = platform::local_printers(&err, spooler_call());
    if (!err.empty()) {
        if (error) *error = QString::fromStdString(err);
        return false;
    }
    std::sort(installed.begin(), installed.end());  // UTF-8 byte order is character code order
    for (const std::string& n : installed) names->append(QString::fromStdString(n));
    return true;
}

QStringList LabelPrinter::get_printers() const {
    QStringList names;
    query_printers(&names, nullptr);  // a failure leaves the list empty
    // Removing before prepending keeps the virtual printer first and listed once, even if the
    // system has a printer of the same name.
    names.removeAll(VIRTUAL_PRINTER);
    names.prepend(VIRTUAL_PRINTER);
    return names;
}

// Finds the active profile by name and parses it. Text that does not start with a brace, including
// the empty text of an unknown profile, goes to create_json_design. With strict set, a broken JSON
// design throws instead of being replaced; a design that is too large throws in both modes.
LabelDesign LabelPrinter::read_design(bool strict) const {
    QString text;
    if (config_) {
        const QString active = setting_text(Settings::active_design_profile, QString());
        for (const DesignProfile& profile : config_->get_profiles())
            if (profile.name == active) {
                text = profile.content;
                break;
            }
    }
    LabelDesign design;
    if (text.trimmed().startsWith(QLatin1Char('{'))) {
        try {
            design = LabelDesign::parse(text.toStdString());
        } catch (const DesignTooLarge& error) {
            // Refused, not replaced: the fallback design would print a label nobody designed.
            log_error(
                QStringLiteral("[Printer] '%1' tasarımı yazdırılmadı: %2")
                    .arg(setting_text(Settings::active_design_profile, QString()), QString::fromUtf8(error.what())));
            // Passed on even when strict is off; the printing methods catch it and report the
            // label as not printed.
            throw;
        } catch (const std::exception& error) {
            // print_batch_labels asks for this, so a broken profile cannot turn a whole batch into
            // fallback labels.
            if (strict) throw;
            log_warning(
                QStringLiteral("[Printer] Design profile '%1' cannot be read, the fallback design is printed: %2")
                    .arg(setting_text(Settings::active_design_profile, QString()), QString::fromUtf8(error.what())));
            design = engines_->create_json_design(label_settings(), text.toStdString());
        }
    } else {
        design = engines_->create_json_design(label_settings(), text.toStdString());
    }
    if (design.json().contains("elements")) design = design.sorted_by_y();
    return design;
}

// An empty printer name means the configured one. The order of checks matters: first the installed
// list with its diversion to the virtual printer, then the empty name, then the virtual marker,
// and only then an engine. The jobs list may be null; it gains an entry for a spooler job with a
// positive id or for a diverted label, but none for a virtual printer that was chosen on purpose.
bool LabelPrinter::print_label(const LabelRecord& record, const QString& printer_name, SpoolerJobs* jobs) {
    QString name = printer_name.isEmpty() ? setting_text(Settings::printer_name, QString()) : printer_name;

    QStringList installed;
    QString list_error;
    const bool listed = query_printers(&installed, &list_error);
    // Makes the virtual printer the first entry even when the query failed, so the list is never
    // empty and first() below gives that printer.
    installed.removeAll(VIRTUAL_PRINTER);
    installed.prepend(VIRTUAL_PRINTER);
    if (!name.isEmpty() && !installed.contains(name)) {
        // A name with the virtual marker needs no spooler, so it passes even when the list is
        // missing.
        if (!listed && !name.contains(kVirtualMarker)) {
            // The spooler could not be asked: the printer may well exist, so the
            // label is not diverted to the virtual printer and counts as not printed.
            log_error(QStringLiteral("[Printer] Yazıcı listesi alınamadı, '%1' yazıcısına yazdırılamadı: %2")
                          .arg(name, list_error));
            return false;
        }
        log_warning(QStringLiteral("UYARI: Yazıcı '%1' sistemde bulunamadı.").arg(name));
        const QString missing = name;
        name = installed.first();
        log_info(QStringLiteral("OTOMATİK GEÇİŞ: Varsayılan yazıcı kullanılıyor -> %1").arg(name));
        // The label is out, but not where the user waits for it: the caller is told.
        const bool printed = write_virtual_pdf(record);
        // The entry has job id 0 and the name of the missing printer, which tells it apart from a
        // real spooler job.
        if (printed && jobs) jobs->append(SpoolerJob{VIRTUAL_PRINTER, 0, missing});
        return printed;
    }
    if (name.isEmpty()) {
        log_warning(QStringLiteral("Yazıcı seçilmedi."));
        return false;
    }
    // Catches every name that holds the marker, not just VIRTUAL_PRINTER.
    if (name.contains(kVirtualMarker)) return write_virtual_pdf(record);

    const QString tech = setting_text(Settings::printer_technology, QStringLiteral("normal"));
    log_info(QStringLiteral("[Printer] Mode: %1, Printer: %2").arg(tech, name));
    try {
        const std::string tech_std = tech.toStdString();
        BaseEngine* engine = engines_->get_engine(tech_std);
        if (!engine) throw std::runtime_error("no engine for technology " + tech_std);
        // The engine adds to the record here, before rendering; the original record is left as it
        // was.
        const LabelRecord mapping = engine->enrich_mapping(record);
        const LabelDesign design = read_design(false);

        if (!is_native_technology(tech) && tech != QLatin1String("normal")) {
            log_error(QStringLiteral("Desteklenmeyen yazıcı teknolojisi: %1").arg(tech));
            return false;
        }
        // The configured resolution holds for the printer languages. The raster path replaces it
        // with the printer's own when that is known, since its picture is made of device pixels.
        int dpi = dpi_setting(203);
        if (tech == QLatin1String("normal")) {
            const platform::ResolutionResult native = platform::printer_resolution(name.toStdString(), spooler_call());
            if (native.ok && native.dpi > 0) {
                dpi = native.dpi;
                log_info(QStringLiteral("Graphic Mode: Native Resolution detected -> %1 DPI").arg(dpi));
            } else {
                log_warning(QStringLiteral("Native DPI detection failed, fallback: %1 (%2)")
                                .arg(dpi)
                                .arg(QString::fromStdString(native.error)));
            }
            // The manager returns the base type, and only GraphicEngine renders to a picture;
            // another type gives null and ends in the handler below.
            auto* graphic = dynamic_cast<GraphicEngine*>(engine);
            if (!graphic) throw std::runtime_error("the raster engine is not available");
            const QImage image = graphic->render(design, mapping, dpi, label_settings());
            log_info(QStringLiteral("Graphic Print (GDI): Rendering to DC for %1").arg(name));
            return print_image(name, image, jobs);
        }
        LanguageEngine* language = engines_->language_engine(tech_std);
        if (!language) throw std::runtime_error("no printer-language engine for " + tech_std);
        const QByteArray bytes = language->render(design, mapping, dpi, label_settings());
        log_info(QStringLiteral("Native Print (%1): Sending RAW bytes to %2").arg(tech.toUpper(), name));
        return spool_raw(name, bytes, jobs);
    } catch (...) {
        // Everything thrown above ends here, including a refused design, so the caller sees only
        // false.
        log_exception(QStringLiteral("Kritik yazdırma hatası (Yazıcı: %1, Dil: %2)").arg(name, tech));
        return false;
    }
}

// Renders all records with one design into one byte stream and sends it as a single spooler job,
// so jobs gains at most one entry however many labels there are. The virtual printer gets one PDF
// per record instead. Unlike print_label, this method does not ask for the installed printers and
// does not divert: a printer that cannot be reached shows up as a failed delivery.
bool LabelPrinter::print_batch_labels(const LabelRecords& records, const QString& printer_name, SpoolerJobs* jobs) {
    // An empty batch counts as not printed, not as a success with nothing to do.
    if (records.empty()) return false;
    const QString name = printer_name.isEmpty() ? setting_text(Settings::printer_name, QString()) : printer_name;
    const QString tech = setting_text(Settings::printer_technology, QStringLiteral("normal"));

    if (name.contains(kVirtualMarker)) {
        log_info(QStringLiteral("[Printer] BATCH Mode (VIRTUAL): Saving %1 labels as individual PDFs.")
                     .arg(records.size()));
        // A failed label does not stop the others. The result is true only when each PDF was
        // written, so false can still mean that some of them exist.
        bool all = true;
        for (const LabelRecord& record : records)
            if (!write_virtual_pdf(record)) all = false;
        return all;
    }
    // The raster engine makes pictures, which have no common byte stream to be joined in.
    if (tech == QLatin1String("normal")) {
        log_warning(QStringLiteral("Toplu (Batch) yazdırma şu an sadece Native (ZPL, PPLB, TSPL) dillerinde destekleniyor."));
        return false;
    }
    log_info(QStringLiteral("[Printer] BATCH Mode: %1, Total labels: %2, Printer: %3")
                 .arg(tech)
                 .arg(records.size())
                 .arg(name));
    try {
        const std::string tech_std = tech.toStdString();
        BaseEngine* engine = engines_->get_engine(tech_std);
        if (!engine) throw std::runtime_error("no engine for technology " + tech_std);
        const int dpi = dpi_setting(203);
        // The design is read once, before the loop, so a profile edited meanwhile cannot change
        // the look halfway through the batch.
        const LabelDesign design = read_design(true);
        std::vector<LabelPair> pairs;
        pairs.reserve(records.size());
        for (const LabelRecord& record : records) pairs.emplace_back(design, engine->enrich_mapping(record));

        QByteArray output;
        if (LanguageEngine* language = engines_->language_engine(tech_std)) {
            output = language->render_batch(pairs, dpi, label_settings());
        } else {
            log_info(QStringLiteral("Engine %1 does not support render_batch natively, falling back to iterative render.")
                         .arg(tech));
            // Only printer-language engines give bytes; the raster engine's
            // pictures cannot be joined into one printer stream.
            throw std::runtime_error("engine '" + std::string(engine->technology()) + "' does not produce a byte stream");
        }
        // Nothing to send is reported as a failure, and no empty document reaches the spooler.
        if (output.isEmpty()) return false;
        return spool_raw(name, output, jobs);
    } catch (...) {
        log_exception(QStringLiteral("Kritik TOPLU yazdırma hatası (Yazıcı: %1, Dil: %2)").arg(name, tech));
        return false;
    }
}

// Sends finished printer-language bytes unchanged. The mutex is shared with print_image, so
// deliveries from several threads go to the spooler one after another; rendering happens before
// the call and is not held up by the lock.
bool LabelPrinter::spool_raw(const QString& printer_name, const QByteArray& data, SpoolerJobs* jobs) {
    std::lock_guard<std::mutex> lock(delivery_mutex_);
    if (printer_name.isEmpty()) {
        // An empty name would let the spooler pick its default printer.
        log_error(QStringLiteral("Raw Print Error: no printer name given"));
        return false;
    }
    const platform::SpoolResult result = platform::send_raw_document(printer_name.toStdString(), kRawDocumentName,
                                                                     data.constData(), static_cast<std::size_t>(data.size()),
                                                                     spooler_call());
    if (!result.ok) {
        log_error(QStringLiteral("Raw Print Error: %1").arg(QString::fromStdString(result.error)));
        return false;
    }
    // A job without a positive id cannot be followed, so it is left out of the list, but the label
    // still counts as delivered.
    if (jobs && result.job_id > 0) jobs->append(SpoolerJob{printer_name, result.job_id, QString()});
    return true;
}

// Brings the picture to one bit per pixel and sends it as one page. Failures are thrown inside and
// turned into a log entry and false at the end.
bool LabelPrinter::print_image(const QString& printer_name, const QImage& image, SpoolerJobs* jobs) {
    std::lock_guard<std::mutex> lock(delivery_mutex_);
    try {
        if (printer_name.isEmpty()) throw std::runtime_error("no printer name given");
        if (image.isNull()) throw std::runtime_error("empty image");
        // One bit per pixel, colour 0 black and colour 1 white: the layout of a 1-bit DIB.
        QImage mono = image;
        const bool ready = mono.format() == QImage::Format_Mono && mono.colorCount() == 2 &&
                           mono.color(0) == qRgb(0, 0, 0) && mono.color(1) == qRgb(255, 255, 255);
        // The colour table is checked as well as the format, since a mono image may have its two
        // colours swapped and would then print inverted. The conversion uses a plain threshold
        // without dithering, which keeps the edges of bars and text sharp.
        if (!ready)
            mono = image.convertToFormat(QImage::Format_Mono, QVector<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)},
                                         Qt::ThresholdDither | Qt::AvoidDither);
        platform::MonoBitmap bitmap;
        bitmap.width = mono.width();
        bitmap.height = mono.height();
        // QImage pads its lines to 32 bits, so the stride can exceed the visible width: 810 pixels
        // need 102 bytes but take 104.
        bitmap.stride = static_cast<int>(mono.bytesPerLine());
        // Points into mono without copying, so mono has to live until the print call returns.
        bitmap.bits = mono.constBits();
        // Rounding matters here: 203 dpi is stored as 7992 dots per metre, which gives 202.997 on
        // the way back and would be cut to 202.
        bitmap.dpi = static_cast<int>(std::lround(mono.dotsPerMeterX() * 0.0254));
        const platform::SpoolResult result =
            platform::print_mono_page(printer_name.toStdString(), kRasterDocumentName, bitmap, spooler_call());
        if (!result.ok) throw std::runtime_error(result.error);
        if (jobs && result.job_id > 0) jobs->append(SpoolerJob{printer_name, result.job_id, QString()});
        return true;
    } catch (const std::exception& e) {
        log_error(QStringLiteral("GDI Print Error: %1").arg(what_of(e)));
        std::fprintf(stderr, "GDI Print Error (%s): %s\n", qPrintable(printer_name), e.what());
        return false;
    }
}

// A barcode "ABC123" on page "2" at 14:05:09 gives "ABC123_P2_140509". The defaults "test" and "1"
// apply only when the key is absent or the record is not an object. Two prints within the same
// second get the same stem, which claim_virtual_stem resolves.
QString LabelPrinter::compose_virtual_stem(const LabelRecord& record, const QTime& time) {
    std::string barcode = "test";
    std::string page = "1";
    if (record.is_object()) {
        if (auto it = record.find("barcode"); it != record.end()) barcode = value_text(*it);
        if (auto it = record.find("page"); it != record.end()) page = value_text(*it);
    }
    return file_stem_part(barcode, kMaxBarcodeBytes) + "_P" + file_stem_part(page, kMaxPageBytes) + "_" +
           time.toString(QStringLiteral("HHmmss"));
}

// Tries the stem itself, then "_2", "_3" and so on up to "_9999". On success an empty PDF file of
// that name stays behind as the reservation, and the caller has to fill or remove it.
QString LabelPrinter::claim_virtual_stem(const QString& folder, const QString& stem) {
    const QDir dir(folder);
    for (int n = 1; n <= 9999; ++n) {
        const QString candidate = n == 1 ? stem : stem + QStringLiteral("_%1").arg(n);
        // An existing text file blocks the name too, because write_virtual_pdf would otherwise
        // replace it with the code of another label.
        if (QFileInfo(dir.filePath(candidate + QStringLiteral(".txt"))).isFile()) continue;
        // Created only when no file of that name exists: the name is ours alone,
        // even against another program writing into the same folder.
        QFile claim(dir.filePath(candidate + QStringLiteral(".pdf")));
        // NewOnly makes the check and the creation one step, which a separate test for existence
        // could not do.
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return candidate;
        // If opening failed although no such file exists, the folder or its permissions are the
        // cause, and trying further numbers would not help. If the file does exist, the name is
        // merely taken and the loop goes on.
        if (!claim.exists())
            throw std::runtime_error("cannot write " + claim.fileName().toStdString() + ": " +
                                     claim.errorString().toStdString());
    }
    throw std::runtime_error("no free file name for " + stem.toStdString());
}

// Only the two exact words force an orientation. Any other text, the empty one included, leaves it
// to the size: 100 x 60 mm is landscape, a square label portrait.
QPageLayout::Orientation LabelPrinter::choose_virtual_orientation(const QString& setting, double width_mm, double height_mm) {
    if (setting == QLatin1String("portrait")) return QPageLayout::Portrait;
    if (setting == QLatin1String("landscape")) return QPageLayout::Landscape;
    return width_mm > height_mm ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// Writes one record as a one-page PDF, with the printer-language code in a text file beside it
// where the technology has one. The steps depend on their order: the name is claimed before
// anything is drawn, the painter is ended before the size of the file is checked, and success is
// returned only after that check.
bool LabelPrinter::write_virtual_pdf(const LabelRecord& record) {
    // Both are declared outside the try block so that the cleanup at the end can see how far the
    // work got.
    QString pdf_path;
    bool claimed = false;
    try {
        const QString folder = config_ ? config_->printed_labels_path()
                                       : QDir::homePath() + QStringLiteral("/Documents/printed_labels");
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
            throw std::runtime_error("cannot create the folder " + folder.toStdString());
        const QString stem = claim_virtual_stem(folder, compose_virtual_stem(record, Clock::or_system(clock_).now().time()));
        pdf_path = QDir(folder).filePath(stem + QStringLiteral(".pdf"));
        claimed = true;  // the name is ours: a failure below removes the file
        const QString txt_path = QDir(folder).filePath(stem + QStringLiteral(".txt"));

        const double width_mm = LabelSettings::configured_size_mm(config_, Settings::label_width_mm);
        const double height_mm = LabelSettings::configured_size_mm(config_, Settings::label_height_mm);
        // The negated form also refuses NaN, which would fail no plain "too small" or "too large"
        // test.
        if (!(width_mm > 0 && height_mm > 0 && width_mm < 10000 && height_mm < 10000))
            throw std::runtime_error("invalid label size " + std::to_string(width_mm) + " x " + std::to_string(height_mm) + " mm");
        const QPageLayout::Orientation orientation =
            choose_virtual_orientation(setting_text(Settings::printer_orientation, QString()), width_mm, height_mm);
        const int dpi = dpi_setting(300);

        QPdfWriter writer(pdf_path);
        writer.setCreator(kPdfCreator);
        // The page is the label, width x height, in either orientation: Qt turns a
        // landscape layout's size around, so a landscape page is defined upright.
        const QSizeF defined = orientation == QPageLayout::Landscape ? QSizeF(height_mm, width_mm) : QSizeF(width_mm, height_mm);
        // ExactMatch keeps Qt from replacing the label size with a standard paper size that is
        // only close to it.
        const QPageSize page_size(defined, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(page_size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        // Set before painting begins, so that the drawing units match the resolution used for the
        // page below.
        writer.setResolution(dpi);

        QPainter painter;
        if (!painter.begin(&writer)) throw std::runtime_error("cannot write " + pdf_path.toStdString());
        try {
            const LabelDesign design = read_design(false);

            const QString tech = setting_text(Settings::printer_technology, QStringLiteral("normal")).toLower();
            // No text file is written for "ezpl"; its label exists only as the PDF.
            if (is_native_technology(tech) && tech != QLatin1String("ezpl")) {
                // The text file is an extra: a failure here is logged as a warning and the PDF is
                // still drawn.
                try {
                    LanguageEngine* language = engines_->language_engine(tech.toStdString());
                    if (!language) throw std::runtime_error("no printer-language engine for " + tech.toStdString());
                    const QByteArray bytes = language->render(design, record, dpi, label_settings());
                    QSaveFile side(txt_path);
                    // QSaveFile writes to a temporary file and puts it in place on commit. The
                    // checks run left to right, so commit is reached only after a complete write,
                    // and a partial text file never appears under the final name.
                    if (!side.open(QIODevice::WriteOnly) || side.write(bytes) != bytes.size() || !side.commit())
                        throw std::runtime_error("cannot write " + txt_path.toStdString() + ": " +
                                                 side.errorString().toStdString());
                    log_info(QStringLiteral("[Sanal Yazıcı] Native kod (%1) başarıyla kaydedildi: %2")
                                 .arg(tech.toUpper(), QFileInfo(txt_path).fileName()));
                } catch (const std::exception& e) {
                    log_warning(QStringLiteral("[Sanal Yazıcı] Native kod oluşturulamadı: %1").arg(what_of(e)));
                }
            } else if (tech == QLatin1String("normal")) {
                try {
                    // The picture is thrown away. Rendering it still brings a problem in the
                    // raster engine into the log, while the PDF is drawn as vectors either way.
                    auto* graphic = dynamic_cast<GraphicEngine*>(engines_->get_engine("normal"));
                    if (!graphic) throw std::runtime_error("the raster engine is not available");
                    (void)graphic->render(design, record, dpi, label_settings());
                    log_debug(QStringLiteral("[Sanal Yazıcı] Grafik modu (%1) için .txt çıktısı henüz desteklenmiyor.")
                                  .arg(tech.toUpper()));
                } catch (const std::exception& e) {
                    log_warning(QStringLiteral("[Sanal Yazıcı] Native kod oluşturulamadı: %1").arg(what_of(e)));
                }
            }

            // Gives the page in pixels, cut to whole numbers: 100 mm at 300 dpi is 1181.1, hence
            // 1181. With equal window and viewport, one unit is one pixel.
            const int W = static_cast<int>(std::trunc(width_mm / 25.4 * dpi));
            const int H = static_cast<int>(std::trunc(height_mm / 25.4 * dpi));
            painter.setViewport(0, 0, W, H);
            painter.setWindow(0, 0, W, H);
            // Barcodes are drawn where the configured printer language prints them.
            PrintTarget target;
            target.technology = setting_text(Settings::printer_technology, QStringLiteral("normal"));
            target.label_width_mm = width_mm;
            double design_width = 0;
            // A width that can be read from the design replaces the configured label width,
            // because the target describes the label the printer language centres on.
            if (design.width_mm() && json_read_number(*design.width_mm(), &design_width))
                target.label_width_mm = design_width;
            for (const DesignElement& element : design.elements())
                SmartDesignRenderer::render_element(&painter, element.json(), dpi, record, dpi, target);
        } catch (...) {
            // Ends the painting before the exception moves on to the outer handlers, after which
            // the file is removed.
            painter.end();
            throw;
        }
        // Ended explicitly to learn whether it worked: the PDF is completed at this point, and the
        // destructor could not report a failure.
        if (!painter.end()) throw std::runtime_error("cannot finish " + pdf_path.toStdString());
        const QFileInfo written(pdf_path);
        // The claim already created an empty file, so existence alone proves nothing; the size
        // shows that a page was really written.
        if (!written.exists() || written.size() == 0) throw std::runtime_error("the PDF was not written: " + pdf_path.toStdString());
        return true;
    } catch (const std::exception& e) {
        log_error(QStringLiteral("Virtual Print Error: %1").arg(what_of(e)));
        std::fprintf(stderr, "Virtual Print Error: %s\n", e.what());
    } catch (...) {
        log_error(QStringLiteral("Virtual Print Error: unknown failure"));
    }
    // A half-written page must not pass for a printed label.
    if (claimed && !pdf_path.isEmpty()) QFile::remove(pdf_path);
    // Both handlers arrive here after the cleanup. If the name was never claimed, no file is
    // touched.
    return false;
}
