#pragma once
// Text from outside (nicknames, messages, notices) is shown as text. Qt takes
// anything that looks like markup for rich text in labels and tooltips, and
// rich text loads the pictures it names: a nickname "<img src=/dev/zero>"
// made a tooltip read that file.
#include <QLabel>
#include <QString>
#include <QTextDocument>

// A tooltip that shows `text` as it is: escaped inside explicit rich text,
// since a tooltip has no plain-text switch. Rich text folds runs of white
// space and line breaks; "pre-wrap" keeps them (a nickname "a  b" or one
// with leading spaces) and still wraps a long line.
inline QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? QString()
                          : QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped()
                                + QStringLiteral("</p>");
}

// What a tooltip shows: a tip Qt takes for rich text is read the way the
// tooltip's label reads it.
inline QString shownToolTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}
