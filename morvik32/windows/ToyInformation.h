#pragma once
// One row of the prize panel: the facts row (type 1) or a picture row (type 2).
#include <QImage>
#include <QMetaType>
#include <QString>

class ToyInformation
{
public:
    enum Type { InformationRow = 1, PictureRow = 2 };

    ToyInformation() = default;
    // A picture row, showing the default picture until its own arrives.
    explicit ToyInformation(int type);
    // The facts row.
    ToyInformation(int type, const QString& name, const QString& size, int recoverCoin, const QString& filler,
                   const QString& material);

    static constexpr const char* kDefaultImage = ":/catcherlistview/images/catcherlistview/default.png";

    QImage image;
    QString name;
    QString size;
    QString filler;
    QString material;
    int type = 0;
    int recoverCoin = 0;
};

Q_DECLARE_METATYPE(ToyInformation)
