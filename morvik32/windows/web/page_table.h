#pragma once
// Which page each kind of the web dialog shows, in which layout and under
// which title picture.
#include <QRect>
#include <QString>
#include <QUrl>

#include <string>

namespace web::ui {

enum class layout { none, standard, login };

struct page_spec
{
    layout shape = layout::none; // none: the dialog is left as it is
    QString address;             // empty: nothing is loaded
    QString title;               // title picture; empty with the log-in layout
    bool spoils = false;         // the trophy background shows behind the view
    QRect view;                  // the view's place when it differs from the layout's
};

struct page_context
{
    int uid = 0; // the signed-in user, below 1 when nobody is
    int share_uid = 0;
    int others_uid = 0;
    QString others_nickname;
    qint64 now_secs = 0;
};

inline constexpr int kLoginPage = 6;
inline constexpr int kRechargePage = 11;
inline constexpr int kSignInPage = 13;

page_spec page_for(int kind, const page_context& context);

// The page host's address of a path beginning with "/".
QString page_address(const QString& path);

// "&" or "?" and the seconds, so no cache answers for the page.
QString with_cache_breaker(const QString& url, qint64 now_secs);

QString game_result_address(bool success, const QString& orderId, const std::string& roomImageUrl);

// Whether a page at this address may use the bridge: it belongs to the
// configured page host or API host (same scheme, host and port).
bool trusted_page(const QUrl& url);
// Whether it belongs to the API host (where the QR log-in page lives).
bool api_page(const QUrl& url);

} // namespace web::ui
