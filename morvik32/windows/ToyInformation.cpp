#include "windows/ToyInformation.h"

ToyInformation::ToyInformation(int type)
    : image(QString::fromLatin1(kDefaultImage))
    , type(type)
{
}

ToyInformation::ToyInformation(int type, const QString& name, const QString& size, int recoverCoin,
                               const QString& filler, const QString& material)
    : name(name)
    , size(size)
    , filler(filler)
    , material(material)
    , type(type)
    , recoverCoin(recoverCoin)
{
}
