/*
 * Works out which page a web dialog kind shows and how, and which addresses count as its own.
 * page_for turns a kind and a page_context into a page_spec, with a layout, an address on the
 * configured page host, a title and, for some kinds, a view rectangle. game_result_address and
 * with_cache_breaker build further addresses on that host. trusted_page and api_page compare a
 * URL's scheme, host and port with the configured page host or the API base.
 */
#include "page_table.h"

#include "api/common_query.h"
#include "api/paths.h"
#include "foundation/service_config.h"

#include <QUrl>

namespace web::ui {
namespace {

// QUrl::toPercentEncoding leaves only letters, digits and "-._~" as they are, so a nickname or
// order id cannot add "&" or "=" to the query.
QString encode(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString host_root(const QString& configured)
{
    QString host = configured.trimmed();
    if (!host.contains("://"))
        host.prepend("http://");
    while (host.endsWith('/'))
        host.chop(1);
    return host;
}

// A URL with no host, such as a relative one, never matches.
bool same_origin(const QUrl& url, const QString& configured)
{
    const QUrl base(host_root(configured));
    if (!url.isValid() || !base.isValid() || url.host().isEmpty())
        return false;
    return url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == "https" ? 443 : 80) == base.port(base.scheme() == "https" ? 443 : 80);
}

page_spec standard(const QString& path, const QString& title)
{
    page_spec p;
    p.shape = layout::standard;
    // An empty path leaves the address empty, and then nothing is loaded.
    p.address = path.isEmpty() ? QString() : page_address(path);
    p.title = title;
    return p;
}

} // namespace

QString page_address(const QString& path)
{
    return host_root(util::service::value(util::service::kPageHost)) + path;
}

QString with_cache_breaker(const QString& url, qint64 now_secs)
{
    // Appends the seconds as a bare query item; for example, "a?x=1" at 500 gives "a?x=1&500".
    return url + (url.contains('?') ? "&" : "?") + QString::number(now_secs);
}

page_spec page_for(int kind, const page_context& c)
{
    // With nobody signed in, every kind shows the log-in page instead.
    if (c.uid < 1)
        kind = kLoginPage;
    switch (kind) {
    case 0: {
        // The trophy background shows behind a view placed at its own rectangle.
        page_spec p = standard("/pc/trophy/spoils.html", "my_spoils");
        p.spoils = true;
        p.view = QRect(22, 73, 618, 380);
        return p;
    }
    case 1:
        return standard("/pc/spoils/report.html", "none_title");
    case 2:
        return standard("/pc/manage/manage.html", "wawa_manage");
    case 3:
        return standard("/pc/task/task.html", "task");
    case 4:
        return standard("/pc/invite/invite.html", "invite");
    case 5:
        return standard("/pc/market/market.html", "fish_ball_market");
    case kLoginPage: {
        page_spec p;
        p.shape = layout::login;
        // The log-in page lives on the API host, not the page host, and has no title picture.
        p.address = QString::fromStdString(web::korrin::api::make_url(web::korrin::api::base() + "grant/auth/qr/login"));
        return p;
    }
    case 7:
        return standard("/pc/center/center.html", "personal_center");
    case 8:
    // The empty spec has layout none, so the dialog is left as it is.
    case 12:
        return page_spec();
    case 9:
        // When share_uid is 0 or below, uid stays empty: at 500 seconds the query reads
        // "?shareTime=500&uid=".
        return standard("/pc/share/share.html?shareTime=" + QString::number(c.now_secs) + "&uid=" +
                            (c.share_uid > 0 ? QString::number(c.share_uid) : QString()),
                        "share_goload");
    case 10:
        return standard("/pc/download/download.html?type=3", "download");
    case kRechargePage:
        return standard("/pc/recharge/recharge.html", "recharse");
    case kSignInPage:
        return standard("/pc/signin/signin.html", "presignin");
    case 14: {
        page_spec p = standard("/pc/trophy/spoils.html?uid=" + QString::number(c.others_uid) + "&nickname=" +
                                   encode(c.others_nickname),
                               "othersspoils");
        p.spoils = true;
        p.view = QRect(22, 73, 618, 380);
        return p;
    }
    case 15: {
        page_spec p = standard(QString(), "service");
        // The service page comes from its own configured host, with the account percent-encoded.
        p.address = host_root(util::service::value(util::service::kServiceHost)) + "/chat/h5/index.html?sysNum=" +
                    encode(util::service::value(util::service::kServiceAccount)) + "&source=2";
        p.view = QRect(32, 64, 583, 352);
        return p;
    }
    default:
        // Any unknown kind gets the standard layout with nothing loaded.
        return standard(QString(), "none_title");
    }
}

QString game_result_address(bool success, const QString& orderId, const std::string& roomImageUrl)
{
    return page_address("/pc/ticking/ticking.html") + (success ? "?status=success" : "?status=fail") +
           "&orderId=" + encode(orderId) + "&url=" + encode(QString::fromStdString(roomImageUrl));
}

bool trusted_page(const QUrl& url)
{
    // Only these two hosts may use the bridge; any other origin, including a different port, is
    // refused.
    return same_origin(url, util::service::value(util::service::kPageHost)) || api_page(url);
}

bool api_page(const QUrl& url)
{
    return same_origin(url, QString::fromStdString(web::korrin::api::base()));
}

} // namespace web::ui
