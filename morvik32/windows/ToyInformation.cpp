/*
 * Constructors for a prize panel row: a picture row starts with the shared default picture, and
 * the facts row leaves its image null.
 */
#include "windows/ToyInformation.h"

#include "windows/Catcher.h"

ToyInformation::ToyInformation(int type)
    : image(Catcher::defaultImage()) // the same picture, decoded once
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
