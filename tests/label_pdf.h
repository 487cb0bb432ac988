#pragma once
// Label PDFs for the intake and queue tests: one page per entry, the page's
// lines written top to bottom like the information system does (patient,
// date, barcode, laboratory, doctor). An empty entry gives a page without text.

#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

inline bool writeLabelPdf(const QString& path, const QList<QStringList>& pages) {
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QSizeF(60, 40), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&writer)) return false;
    QFont font("Arial");
    font.setPointSizeF(7);
    p.setFont(font);
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0) writer.newPage();
        int y = 60;
        for (const QString& line : pages.at(i)) {
            p.drawText(30, y, line);
            y += 80;
        }
    }
    return p.end();
}

// Five lines of a label; `tag` makes the content unique.
inline QStringList labelLines(const QString& patient, const QString& barcode, const QString& tag = QString()) {
    return {patient, "25.03.2026 13:45" + (tag.isEmpty() ? QString() : " " + tag), barcode, "Merkez Laboratuvari",
            "Dr. Test"};
}

// `count` pages with barcodes <prefix>000<page>.
inline QList<QStringList> labelPages(int count, const QString& patient = "AYSE TEST", const QString& tag = QString(),
                                     const QString& prefix = "7051") {
    QList<QStringList> pages;
    for (int i = 1; i <= count; ++i) pages << labelLines(patient, prefix + "000" + QString::number(i), tag);
    return pages;
}
