#include "OnlineRoomSpectator.h"

#include "api/current_user.h"
#include "api/paths.h"
#include "api/request.h"

#include <QListWidget>
#include <QPainter>

namespace api = web::korrin::api;
namespace model = web::korrin::model;
namespace request = web::korrin::api::qt::detail;

namespace {
constexpr int kUidRole = Qt::UserRole + 1;
constexpr int kLastPage = 5;
const char* const kDefaultPortrait = ":/mw/images/mw/defaultmaxportrait.png";
const char* const kMask62 = ":/mw/images/mw/mask62.png";
}

OnlineRoomSpectator::OnlineRoomSpectator(QWidget* parent) : QWidget(parent)
{
    qRegisterMetaType<QList<CurOnlineSpectator>>("QList<CurOnlineSpectator>");
    connect(this, &OnlineRoomSpectator::signals_drowSpecListwidget, this, &OnlineRoomSpectator::drawList);
}

void OnlineRoomSpectator::setListWidget(QListWidget* list)
{
    listWidget = list;
}

void OnlineRoomSpectator::sendRoomSpecWidget(int roomid)
{
    if (roomid > 0)
        roomId = std::to_string(roomid);
    else if (roomId == "0")
        return;
    requestOnlineList(roomId, true);
}

void OnlineRoomSpectator::refreshRoomSpecTimer()
{
    if (roomId == "0")
        return;
    requestOnlineList(roomId, true);
}

void OnlineRoomSpectator::requestOnlineList(const std::string& room, bool fresh)
{
    page = fresh ? 1 : page + 1;
    if (fresh)
        ++generation;
    busy = true;
    int roomNumber = 0;
    try {
        roomNumber = std::stoi(room);
    } catch (...) {
        roomNumber = 0;
    }
    const unsigned gen = generation;
    const int thisPage = page;
    request::get<model::spec_arr>(
        api::base() + api::path::online_list(roomNumber, thisPage), std::string(),
        request::on_gui<model::spec_arr>(this,
                                         [this, gen, fresh, thisPage](const request::reply<model::spec_arr>& r) {
                                             onOnlineList(gen, fresh, thisPage, r.first, r.second.data);
                                         }),
        request::default_timeout);
}

void OnlineRoomSpectator::onOnlineList(unsigned gen, bool fresh, int replyPage, bool ok, const model::spec_arr& data)
{
    if (gen != generation)
        return;
    if (fresh)
        gathering.clear();
    // A failed page (an error, a body that is no JSON) counts as empty.
    const std::vector<model::spectator> none;
    const std::vector<model::spectator>& viewers = ok ? data.list.items : none;
    const int n = static_cast<int>(viewers.size());
    if (n == 0 || replyPage > kLastPage) {
        emit signals_drowSpecListwidget(gathering);
        total = 0;
        busy = false;
        return;
    }
    for (const model::spectator& s : viewers) {
        CurOnlineSpectator v;
        v.uid = s.uid;
        v.exp = s.exp;
        v.nickname = s.nickname;
        v.gender = s.gender;
        v.verified = s.verified;
        v.portrait = s.portrait;
        gathering.append(v);
    }
    if (replyPage < kLastPage) {
        total += n;
        requestOnlineList(roomId, false);
        return;
    }
    // The last page asked for: draw what was gathered.
    emit signals_drowSpecListwidget(gathering);
    total = 0;
    busy = false;
}

void OnlineRoomSpectator::addItem(const CurOnlineSpectator& viewer)
{
    auto* item = new QListWidgetItem(QIcon(kDefaultPortrait), QString());
    item->setSizeHint(QSize(30, 30));
    item->setFlags(Qt::ItemIsEnabled);
    item->setData(kUidRole, viewer.uid);
    listWidget->addItem(item);
}

void OnlineRoomSpectator::drawList(QList<CurOnlineSpectator> list)
{
    if (!listWidget)
        return;
    // The signed-in user always sees themself among the viewers.
    const model::user& me = api::current_user::get();
    if (me.uid > 0) {
        const bool present = std::any_of(list.begin(), list.end(), [&](const CurOnlineSpectator& v) {
            return v.uid == me.uid;
        });
        if (!present) {
            CurOnlineSpectator self;
            self.uid = me.uid;
            self.exp = me.exp;
            self.nickname = me.nickname_;
            self.gender = me.gender;
            self.verified = me.verified;
            self.portrait = me.portrait;
            list.append(self);
        }
    }

    if (drawn.isEmpty()) {
        // Nothing drawn before: the strip is rebuilt from the list.
        listWidget->clear();
        for (int i = 0; i < list.size(); ++i) {
            // The item first: a portrait already cached comes back at once,
            // and would find no row to go to.
            addItem(list[i]);
            emit signals_requestPortrait(i, QString::fromStdString(list[i].portrait));
            drawn.append(list[i]);
        }
    } else {
        auto has = [](const QList<CurOnlineSpectator>& in, int uid) {
            return std::any_of(in.begin(), in.end(), [uid](const CurOnlineSpectator& v) { return v.uid == uid; });
        };
        QList<CurOnlineSpectator> gone;
        QList<CurOnlineSpectator> added;
        for (const CurOnlineSpectator& v : qAsConst(drawn))
            if (!has(list, v.uid))
                gone.append(v);
        for (const CurOnlineSpectator& v : qAsConst(list))
            if (!has(drawn, v.uid))
                added.append(v);
        for (const CurOnlineSpectator& v : qAsConst(gone)) {
            for (int row = listWidget->count() - 1; row >= 0; --row) {
                if (listWidget->item(row)->data(kUidRole).toInt() == v.uid) {
                    delete listWidget->takeItem(row);
                    break;
                }
            }
        }
        for (const CurOnlineSpectator& v : qAsConst(added)) {
            addItem(v);
            emit signals_requestPortrait(listWidget->count() - 1, QString::fromStdString(v.portrait));
        }
        for (const CurOnlineSpectator& v : qAsConst(gone)) {
            for (int i = 0; i < drawn.size(); ++i)
                if (drawn[i].uid == v.uid) {
                    drawn.removeAt(i);
                    break;
                }
        }
        drawn.append(added);
    }
    emit signals_spectatorCount(listWidget->count());
}

void OnlineRoomSpectator::processSpecportrait(QImage img, int count)
{
    if (!listWidget || count < 0 || count >= listWidget->count())
        return;
    QListWidgetItem* item = listWidget->item(count);
    const QPixmap round = maskedPortrait(QPixmap::fromImage(img), 31, kMask62);
    if (!round.isNull())
        item->setIcon(QIcon(round));
    item->setSizeHint(QSize(30, 30));
}

QPixmap OnlineRoomSpectator::maskedPortrait(const QPixmap& src, int radius, const QString& maskPath)
{
    if (src.isNull())
        return QPixmap();
    const int side = 2 * radius;
    const QPixmap scaled = src.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(out.rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawPixmap(0, 0, QPixmap(maskPath));
    p.setCompositionMode(QPainter::CompositionMode_SourceOut);
    p.drawPixmap(0, 0, scaled);
    p.end();
    return QPixmap::fromImage(out);
}

void OnlineRoomSpectator::requestUserInfo(int row, bool direct, int uid, const QPixmap& portrait)
{
    if (!direct) {
        QListWidgetItem* item = listWidget ? listWidget->item(row) : nullptr;
        if (!item)
            return;
        uid = item->data(kUidRole).toInt();
    }
    request::get<model::user_info>(
        api::base() + api::path::public_user(uid), std::string(),
        request::on_gui<model::user_info>(this,
                                          [this, row, direct, portrait](const request::reply<model::user_info>& r) {
                                              // The card record carries members no key fills,
                                              // so its own check never passes: the envelope's
                                              // code decides.
                                              onUserInfo(row, direct, portrait, r.second.code == 0, r.second.data);
                                          }),
        request::default_timeout);
}

void OnlineRoomSpectator::onUserInfo(int row, bool direct, const QPixmap& portrait, bool ok,
                                     const model::user_info& user)
{
    // A failed request would open a card of empty defaults.
    if (!ok)
        return;
    SpectatorInfo info;
    info.uid = std::to_string(user.uid);
    info.nickname = user.nickname;
    info.gender = user.gender;
    info.spoils = user.spoils;
    if (direct) {
        info.portrait = QIcon(maskedPortrait(portrait, 31, kMask62));
        info.portraitValid = !portrait.isNull();
    } else if (QListWidgetItem* item = listWidget ? listWidget->item(row) : nullptr) {
        info.portrait = item->icon();
        info.portraitValid = !info.portrait.isNull();
    }
    emit signals_usercardinfo(info);
}
