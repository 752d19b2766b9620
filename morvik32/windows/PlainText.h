#pragma once
// Text from outside (nicknames, messages, notices) is shown as text. Qt takes
// anything that looks like markup for rich text in labels and tooltips, and
// rich text loads the pictures it names: a nickname "<img src=/dev/zero>"
// made a tooltip read that file.
#include <QLabel>
#include <QString>

// A tooltip that shows `text` as it is: escaped inside explicit rich text,
// since a tooltip has no plain-text switch.
inline QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

// What a tooltip made by plainToolTip shows.
inline QString shownToolTip(const QString& tip)
{
    if (!tip.startsWith(QLatin1String("<qt>")) || !tip.endsWith(QLatin1String("</qt>")))
        return tip;
    QString text = tip.mid(4, tip.size() - 9);
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}
