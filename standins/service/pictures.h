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

    // How the doll pictures may be served instead, for tests of what a
    // service may send: drawn at any size; or a GIF whose 1 x 1 frame lies
    // on a canvas of that size; or an icon whose 16 x 16 entry holds a PNG
    // of that size.
    enum class DollForm { Png, GifCanvas, Icon };
    static bool form_from_name(const std::string& name, DollForm* form);
    // Makes every doll's "doll/<n>.png" (not its icon) the picture of that
    // size and form from now on; each is drawn here, not when asked for.
    void replace_dolls(const std::vector<Doll>& dolls, int side, DollForm form);
    // Back to the pictures draw() made.
    void restore_dolls();

private:
    std::map<std::string, std::string> images_;
    std::map<std::string, std::string> avatars_;
    std::map<std::string, std::string> replaced_; // by name, ahead of images_
    mutable std::mutex mutex_;
};

} // namespace standin
