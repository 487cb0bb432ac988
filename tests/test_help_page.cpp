// The help page (resources/help.html) against the program: every name it
// quotes as the program's own words (class "ui") is a text the program really
// shows, every picture it shows is there, and its Turkish follows the
// program's ("PDF'yi", never "PDF'i").
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "test_files.h"

namespace {

QString source_path(const QString& relative) { return QDir(QStringLiteral(ORVELLA_SOURCE_DIR)).filePath(relative); }

QString html_text(QString html) {
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    html.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html.simplified();
}

// Every C++ string literal of the program's sources, escapes undone and
// white space folded (a header's "Dosya\nZamanı" reads "Dosya Zamanı").
QStringList program_texts() {
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    QStringList texts;
    QDirIterator files(source_path(QStringLiteral("src")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString code = read_text(files.next());
        for (auto it = literal.globalMatch(code); it.hasNext();) {
            QString text = it.next().captured(1);
            text.replace(QStringLiteral("\\n"), QStringLiteral(" "));
            text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            texts << text.simplified();
        }
    }
    return texts;
}

// True when `name` is part of a program text, or is a text with placeholders
// ("%1 başlangıcında otomatik başlat") filled in.
bool program_says(const QStringList& texts, const QString& name) {
    for (const QString& text : texts) {
        if (text.contains(name)) return true;
        if (!text.contains(QLatin1Char('%'))) continue;
        QStringList parts = text.split(QRegularExpression(QStringLiteral("%\\d")));
        // A text that is mostly placeholders ("%1 (%2)") would match anything.
        if (parts.join(QString()).count(QRegularExpression(QStringLiteral("\\p{L}"))) < 8) continue;
        for (QString& part : parts) part = QRegularExpression::escape(part);
        const QRegularExpression filled(QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".+"))));
        if (filled.match(name).hasMatch()) return true;
    }
    return false;
}

// The part of the page from the section `id` to its end.
QString section(const QString& page, const QString& id) {
    const qsizetype start = page.indexOf(QStringLiteral("<section id=\"%1\">").arg(id));
    if (start < 0) return QString();
    return page.mid(start, page.indexOf(QStringLiteral("</section>"), start) - start);
}

// The status words a row can show: the texts of status_text() and of the
// print job's reports, a placeholder standing for any words.
QList<QRegularExpression> row_status_patterns() {
    QStringList texts;
    static const QRegularExpression returned(QStringLiteral("return QStringLiteral\\(\"([^\"]+)\"\\)"));
    const QString states = read_text(source_path(QStringLiteral("src/core/intake/intake_state.cpp")));
    const qsizetype body = states.indexOf(QStringLiteral("QString status_text("));
    for (auto it = returned.globalMatch(states.mid(body)); it.hasNext();) texts << it.next().captured(1);
    static const QRegularExpression reported(
        QStringLiteral("report_(?:status|failure)\\(QStringLiteral\\(\"([^\"]+)\"\\)"));
    const QString worker = read_text(source_path(QStringLiteral("src/core/queue/print_worker.cpp")));
    for (auto it = reported.globalMatch(worker); it.hasNext();) texts << it.next().captured(1);
    QList<QRegularExpression> patterns;
    for (const QString& text : texts) {
        QStringList parts = text.split(QRegularExpression(QStringLiteral("%\\d")));
        for (QString& part : parts) part = QRegularExpression::escape(part);
        patterns << QRegularExpression(parts.join(QStringLiteral(".+")));
    }
    return patterns;
}

}  // namespace

class TestHelpPage : public QObject {
    Q_OBJECT
    QString page_;
    QStringList texts_;

private slots:
    void initTestCase() {
        page_ = read_text(source_path(QStringLiteral("resources/help.html")));
        QVERIFY(!page_.isEmpty());
        texts_ = program_texts();
        QVERIFY(texts_.size() > 1000);
    }

    // The matcher itself: the old page's wrong names are caught.
    void matcher_catches_names_the_program_does_not_use_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("said");
        QTest::newRow("option") << "Tek Başına Çalışma Modu" << true;
        QTest::newRow("header with a line break") << "Dosya Zamanı" << true;
        QTest::newRow("placeholder filled") << "Windows başlangıcında otomatik başlat" << true;
        QTest::newRow("old name of standalone mode") << "Bağımsız mod" << false;
        QTest::newRow("old name of the raster language") << "Normal (resim)" << false;
        QTest::newRow("copy profile") << "Profili Kopyala" << false;
    }
    void matcher_catches_names_the_program_does_not_use() {
        QFETCH(QString, name);
        QFETCH(bool, said);
        QCOMPARE(program_says(texts_, name), said);
    }

    void every_quoted_name_is_the_programs() {
        static const QRegularExpression quoted(QStringLiteral("<span class=\"ui\">(.*?)</span>"),
                                               QRegularExpression::DotMatchesEverythingOption);
        QSet<QString> names;
        for (auto it = quoted.globalMatch(page_); it.hasNext();) names.insert(html_text(it.next().captured(1)));
        QVERIFY2(names.size() >= 80, qPrintable(QString::number(names.size())));
        QStringList unknown;
        for (const QString& name : names)
            if (name.isEmpty() || !program_says(texts_, name)) unknown << name;
        unknown.sort();
        QVERIFY2(unknown.isEmpty(), qPrintable("not in the program: " + unknown.join(" | ")));
        // The options the old page left out or named wrongly.
        for (const char* must : {"Sadece İlk Sayfayı Yazdır", "Tüm İşleri Şu Kadar Süre Sonra Sil",
                                 "Tek Başına Çalışma Modu", "Windows Grafik Modu (GDI) - Tüm Markalar",
                                 "Tümünü Yazdır", "TEMİZLE"})
            QVERIFY2(names.contains(QString::fromUtf8(must)), must);
    }

    // The screenshots are in the repository beside the page, as pictures.
    void every_picture_is_there() {
        static const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\""));
        QStringList shown;
        for (auto it = image.globalMatch(page_); it.hasNext();) shown << it.next().captured(1);
        for (const char* needed : {"help/main_window.png", "help/settings_tab_1.png", "help/settings_tab_2.png",
                                   "help/settings_tab_3.png", "help/designer.png"})
            QVERIFY2(shown.contains(QLatin1String(needed)), needed);
        for (const QString& src : shown) {
            const QImage picture(source_path(QStringLiteral("resources/") + src));
            QVERIFY2(!picture.isNull(), qPrintable(src));
            QVERIFY2(picture.width() >= 400 && picture.height() >= 300, qPrintable(src));
        }
    }

    // The timed deletion is described as it works: printed rows only, timed
    // from their printing, never an unprinted file.
    void timed_deletion_is_described_as_it_works() {
        const QString text = html_text(page_);
        const qsizetype at = text.indexOf(QString::fromUtf8("Tüm İşleri Şu Kadar Süre Sonra Sil (Süre (Dk)"));
        QVERIFY(at >= 0);
        const QString item = text.mid(at, 400);
        QVERIFY2(item.contains(QString::fromUtf8("yalnızca yazdırılmış")), qPrintable(item));
        QVERIFY(item.contains(QString::fromUtf8("yazdırıldıkları andan")));
        QVERIFY(item.contains(QString::fromUtf8("Henüz yazdırılmamış bir dosyaya")));
    }

    void spelling_follows_the_program() {
        static const QRegularExpression wrong(QStringLiteral("PDF'i(n)?\\b"));
        const QRegularExpressionMatch m = wrong.match(page_);
        QVERIFY2(!m.hasMatch(), qPrintable(page_.mid(std::max<qsizetype>(0, m.capturedStart() - 40), 80)));
    }

    // The states table names every status a row can show (a text with a
    // placeholder by an example), so a new state of the program is not left out.
    void states_table_has_every_row_status() {
        const QList<QRegularExpression> patterns = row_status_patterns();
        QVERIFY2(patterns.size() >= 18, qPrintable(QString::number(patterns.size())));
        static const QRegularExpression quoted(QStringLiteral("<span class=\"ui\">(.*?)</span>"));
        QStringList shown;
        const QString table = section(page_, QStringLiteral("durumlar"));
        for (auto it = quoted.globalMatch(table); it.hasNext();) shown << html_text(it.next().captured(1));
        QStringList missing;
        for (const QRegularExpression& pattern : patterns) {
            bool found = false;
            for (const QString& name : shown)
                found =
                    found ||
                    QRegularExpression(QRegularExpression::anchoredPattern(pattern.pattern())).match(name).hasMatch();
            if (!found) missing << pattern.pattern();
        }
        QVERIFY2(missing.isEmpty(), qPrintable("not in the states table: " + missing.join(" | ")));
        // "Okunamadı / Boş" is a PDF that opened but gave no page, not one that could not be opened.
        const QString text = html_text(table);
        const qsizetype at = text.indexOf(QString::fromUtf8("Okunamadı / Boş"));
        QVERIFY(at >= 0);
        QVERIFY2(text.mid(at, 120).contains(QString::fromUtf8("PDF açıldı ama içinden hiç sayfa çıkmadı")),
                 qPrintable(text.mid(at, 120)));
    }

    // The pictures are shown pixel for pixel (scaled down, the dots of "Ö" and
    // "İ" vanish): each names its real size, nothing in the style shrinks it,
    // and none is wider than the section it stands in.
    void pictures_are_shown_at_the_size_they_were_taken() {
        static const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\"[^>]*>"));
        static const QRegularExpression width(QStringLiteral("width=\"(\\d+)\""));
        static const QRegularExpression height(QStringLiteral("height=\"(\\d+)\""));
        // main: 1364 px less 2 x 32 px padding; section: 2 x 24 px padding and its border.
        constexpr int section_inner_width = 1364 - 64 - 50;
        QVERIFY(page_.contains(QStringLiteral("main { max-width: 1364px;")));
        QVERIFY(page_.contains(QStringLiteral("figure img { max-width: none;")));
        int count = 0;
        for (auto it = image.globalMatch(page_); it.hasNext(); ++count) {
            const QRegularExpressionMatch m = it.next();
            const QImage picture(source_path(QStringLiteral("resources/") + m.captured(1)));
            QVERIFY2(!picture.isNull(), qPrintable(m.captured(1)));
            QCOMPARE(width.match(m.captured(0)).captured(1).toInt(), picture.width());
            QCOMPARE(height.match(m.captured(0)).captured(1).toInt(), picture.height());
            QVERIFY2(picture.width() <= section_inner_width, qPrintable(m.captured(1)));
        }
        QCOMPARE(count, 5);
    }

    // What the page says about saving a design, the virtual printer and
    // updates is what the program does.
    void described_as_the_program_works_data() {
        QTest::addColumn<QString>("section_id");
        QTest::addColumn<QString>("said");
        QTest::newRow("designer's Kaydet makes the design the printed one")
            << "tasarim"
            << "Kaydet profili saklar ve onu yazdırmada kullanılan tasarım (Aktif Tasarım) yapar";
        QTest::newRow("side file only for ZPL, TSPL and PPLB") << "sanal"
                                                               << "ZPL, TSPL ya da PPLB ise yanına";
        QTest::newRow("no side file for GDI and EZPL") << "sanal"
                                                       << "GDI ve EZPL için bu dosya yazılmaz";
        QTest::newRow("virtual printer shows the texts unchanged")
            << "sanal"
            << "Sanal yazıcının PDF'si metinleri PDF'de okunduğu gibi gösterir";
        QTest::newRow("a real printer gets them folded")
            << "sanal"
            << "Türkçe Karakterleri Dönüştür açıksa Türkçe harfler en yakın karşılıklarına çevrilir";
        QTest::newRow("Linux update: the package is not run") << "guncelleme"
                                                              << "sudo apt install";
        QTest::newRow("Linux update: the program keeps running") << "guncelleme"
                                                                 << "Orvella bu sırada çalışmaya devam eder";
        QTest::newRow("reading state") << "durumlar"
                                       << "Dosya geldi ve okunuyor. Bozuk ya da henüz yazılmakta olan bir dosya";
    }
    void described_as_the_program_works() {
        QFETCH(QString, section_id);
        QFETCH(QString, said);
        const QString text = html_text(section(page_, section_id));
        QVERIFY2(!text.isEmpty(), qPrintable(section_id));
        QVERIFY2(text.contains(said), qPrintable(section_id + ": " + text.left(300)));
    }

    // The reader is never sent to the server's raw JSON (in English) to see whether it runs.
    void no_raw_status_address() { QVERIFY(!page_.contains(QStringLiteral("/status"))); }
};

QTEST_GUILESS_MAIN(TestHelpPage)
#include "test_help_page.moc"
