#pragma once
// A label whose text is painted as an outlined path: glyphs filled with one
// colour and stroked with another, elided to the label's width.
#include <QColor>
#include <QLabel>

class FontLabel : public QLabel
{
public:
    FontLabel(QWidget* parent, int kind, int penWidth, QColor fill, QColor outline);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int kind;
    int penWidth;
    QColor fillColor;
    QColor outlineColor;
};
