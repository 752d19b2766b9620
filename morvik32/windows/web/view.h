#pragma once
// The Qt WebEngine view of the web dialog, built into its own library so the
// browser engine is loaded only when the first page opens.
#include "view_port.h"

#include <QWebEngineView>

class QWebEngineProfile;

namespace web::ui {

class view : public QWebEngineView, public view_port
{
    Q_OBJECT
public:
    explicit view(QWidget* parent);
    ~view() override;

    QWidget* widget() override { return this; }
    void load(const QUrl& url) override;
    QUrl url() const override;
    void set_transparent() override;
    void attach(QObject* object, const QString& name) override;
    void reset_cookies() override;

private:
    void on_load_started();
    void on_load_progress(int progress);
    void on_load_finished(bool ok);

    // Off the record: no disk cache, cookies or history with the session id.
    QWebEngineProfile* profile_ = nullptr;
};

} // namespace web::ui
