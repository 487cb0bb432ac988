#pragma once

#include <QLabel>
#include <QString>

// A small question mark beside a field: the help text is its tooltip, and a
// click opens the text in an information box titled "Yardım".
class HelpIcon : public QLabel {
    Q_OBJECT
public:
    explicit HelpIcon(const QString& help_text, QWidget* parent = nullptr);

    QString help_text() const { return help_text_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString help_text_;
};

// `widget` followed by a HelpIcon with `help_text`, in a margin-free row (5 px
// spacing) inside a container named "helpContainer" for the style sheet.
QWidget* add_with_help(QWidget* widget, const QString& help_text);
