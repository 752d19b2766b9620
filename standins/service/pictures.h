#pragma once
// PNG pictures of the image and avatar hosts, drawn with QPainter.
#include "demo_data.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

class PictureStore
{
public:
    // Draws the doll, detail, banner and download pictures. Needs a
    // QGuiApplication for the texts.
    void draw(const std::vector<Doll>& dolls);

    // A picture of the image host by its path ("doll/3.png"); false when
    // unknown. "broken.png" answers bytes that are no picture at all.
    bool image(const std::string& name, std::string* bytes) const;

    // A portrait of the avatar host ("portrait/<uid>.png"), drawn on first use.
    bool avatar(const std::string& name, std::string* bytes);

    static const char* broken_bytes();

private:
    std::map<std::string, std::string> images_;
    std::map<std::string, std::string> avatars_;
    mutable std::mutex mutex_;
};

} // namespace standin
