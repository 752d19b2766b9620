#pragma once
// Makes the page view of a web dialog: the WebEngine view from its library
// beside the program (loaded on the first call), or a blank stand-in that
// shows nothing when that library cannot be loaded.
#include "view_port.h"

#include <QWidget>

#include <functional>

namespace web::ui {

view_port* make_view(QWidget* parent);

// Replaces how views are made (tests that need no browser engine); an empty
// function restores the library.
void set_view_factory(std::function<view_port*(QWidget*)> factory);

// Whether the view library has been loaded into this process.
bool view_library_loaded();

// A view that loads nothing and remembers the last address it was given.
class blank_view : public QWidget, public view_port
{
public:
    explicit blank_view(QWidget* parent) : QWidget(parent) {}

    QWidget* widget() override { return this; }
    void load(const QUrl& url) override { url_ = url; }
    QUrl url() const override { return url_; }
    void set_transparent() override {}
    void attach(QObject* object, const QString& name) override
    {
        attached_ = object;
        attachedName_ = name;
    }
    void reset_cookies() override { ++cookieResets_; }

    QObject* attached() const { return attached_; }
    QString attachedName() const { return attachedName_; }
    int cookieResets() const { return cookieResets_; }

private:
    QUrl url_;
    QObject* attached_ = nullptr;
    QString attachedName_;
    int cookieResets_ = 0;
};

} // namespace web::ui
