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
};

QTEST_GUILESS_MAIN(TestHelpPage)
#include "test_help_page.moc"
