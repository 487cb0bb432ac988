#pragma once

#include <QLabel>
#include <QString>

// A small question mark beside a field: the help text is its tooltip, and a
// click opens the text in an information box titled "Yardım". The texts mark
// bold words with "**"; both show them bold, never the marks.
class HelpIcon : public QLabel {
    Q_OBJECT
public:
    explicit HelpIcon(const QString& help_text, QWidget* parent = nullptr);

    // The text as written, "**" marking bold words.
    QString help_text() const { return help_text_; }
    // The text as the tool tip and the box show it: rich text, the marked words bold.
    QString shown_text() const { return shown_text_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString help_text_;
    QString shown_text_;
};

// A help text as rich text: HTML-escaped, "**word**" in bold, line breaks kept.
QString help_rich_text(const QString& help_text);

// `widget` followed by a HelpIcon with `help_text`, in a margin-free row (5 px
// spacing) inside a container named "helpContainer" for the style sheet.
QWidget* add_with_help(QWidget* widget, const QString& help_text);
