#pragma once

#include <QLabel>

// A label for one line of plain text that ends in "…" when it is given less
// width than its text needs, instead of being cut off. Rich text is drawn as
// by QLabel.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
