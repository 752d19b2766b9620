#pragma once
#include <QImage>
#include <QMetaType>
#include <QString>

// The player shown as operating the selected machine.
struct CurrentPlayer
{
    int uid = 0; // 0: nobody plays
    QImage image;
    QString portrait;
    QString nickname;
};
Q_DECLARE_METATYPE(CurrentPlayer)
