// The service's own web pages, as the client shows them inside its web
// dialog: small HTML pages in the client's gold-on-dark look that talk to
// the client through the "morvik" object of its QWebChannel.
#include "service.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace standin {
namespace {

constexpr int kQrScale = 6;  // pixels per module
constexpr int kQrMargin = 4; // quiet zone in modules, as scanners expect
constexpr int kTaskReward = 10;

std::string param(const httplib::Params& p, const std::string& key)
{
    auto range = p.equal_range(key);
    std::string value;
    for (auto it = range.first; it != range.second; ++it)
        value = it->second;
    return value;
}

// What every page shares: the look and the bridge start-up. The client's
// dialog draws the title and the close button; a page draws neither.
const char* const kHead = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<title>%TITLE%</title>
<style>
html,body{margin:0;padding:0;background:transparent;overflow:hidden;}
body{font:14px "WenQuanYi Micro Hei","Microsoft YaHei",sans-serif;color:#5b3a17;}
.card{position:absolute;left:0;top:0;right:14px;bottom:6px;background:linear-gradient(#fff8e1,#f6e2a8);
 border:3px solid #c8964a;border-radius:14px;box-sizing:border-box;padding:14px 18px;}
.btn{display:inline-block;padding:7px 18px;border-radius:16px;border:2px solid #9f7345;
 background:linear-gradient(#ffd866,#f0a81c);color:#5b3a17;font-size:15px;font-weight:bold;cursor:pointer;}
.btn:disabled{background:#ddd;color:#999;border-color:#bbb;}
.who{text-align:center;color:#9d6f2e;margin:4px 0 10px 0;}
.row{display:flex;justify-content:space-between;align-items:center;padding:7px 10px;margin:5px 0;
 background:rgba(255,255,255,0.7);border-radius:8px;border:1px solid #edda9b;}
.coin{color:#e08a00;font-weight:bold;}
.note{text-align:center;color:#9f7345;font-size:12px;margin-top:8px;}
h1{margin:0 0 8px 0;font-size:20px;color:#9d6f2e;text-align:center;letter-spacing:2px;}
</style></head><body><div class="card">
)";

const char* const kBridge = R"(<script src="qrc:///qtwebchannel/qwebchannel.js"></script>
<script>
var morvik = null;
function $(id){ return document.getElementById(id); }
function withBridge(fn){
  if (typeof qt === 'undefined' || typeof QWebChannel === 'undefined') {
    var s = $('status'); if (s) s.textContent = '请在客户端中打开本页面'; return;
  }
  new QWebChannel(qt.webChannelTransport, function(channel){
    morvik = channel.objects.morvik;
    morvik.jlog('page ready: ' + location.pathname);
    var w = $('who'); if (w && morvik.nickname) w.textContent = morvik.nickname + '  金币 ' + morvik.coin;
    fn(morvik);
  });
}
function post(path, fields, done){
  var body = Object.keys(fields).map(function(k){ return encodeURIComponent(k) + '=' + encodeURIComponent(fields[k]); }).join('&');
  var x = new XMLHttpRequest();
  x.open('POST', path);
  x.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
  x.onload = function(){ var r = null; try { r = JSON.parse(x.responseText); } catch (e) {} done(r); };
  x.onerror = function(){ done(null); };
  x.send(body);
}
</script>
)";

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// `heading`: the log-in page, whose dialog shows no title picture, names
// itself in its content.
std::string page_html(const std::string& title, const std::string& body, const std::string& script,
                      bool heading = false)
{
    return replace_all(kHead, "%TITLE%", title) + (heading ? "<h1>" + title + "</h1>\n" : std::string()) + body
        + "\n</div>\n" + kBridge
        + "<script>\n" + script + "\n</script>\n</body></html>\n";
}

// A QR code of the text as a PNG, black on white with its quiet zone.
bool qr_png(const std::string& text, std::string* png)
{
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code)
        return false;
    const int modules = code->width;
    const int side = (modules + 2 * kQrMargin) * kQrScale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                painter.fillRect((x + kQrMargin) * kQrScale, (y + kQrMargin) * kQrScale, kQrScale, kQrScale,
                                 Qt::black);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return false;
    png->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

struct Generic
{
    const char* path;
    const char* title;
    const char* body;
};

// Pages that only show who is looking and can be closed.
const Generic kGeneric[] = {
    {"pc/spoils/report.html", "举报", "<div class='row'><span>请描述遇到的问题，客服会尽快处理。</span></div>"},
    {"pc/manage/manage.html", "娃娃管理", "<div class='row'><span>龙猫 ×1</span><span class='btn'>申请发货</span></div>"
                                      "<div class='row'><span>小黄鸭 ×1</span><span class='btn'>兑换鱼丸</span></div>"},
    {"pc/invite/invite.html", "邀请好友", "<div class='row'><span>邀请一位好友得 50 金币</span></div>"},
    {"pc/market/market.html", "鱼丸商城", "<div class='row'><span>金币 ×10</span><span>20 鱼丸</span></div>"
                                      "<div class='row'><span>金币 ×60</span><span>100 鱼丸</span></div>"},
    {"pc/share/share.html", "分享", "<div class='row'><span>分享到朋友圈，好友注册即得金币</span></div>"},
    {"pc/download/download.html", "下载手机版", "<div class='row'><span>扫码下载手机版，随时随地抓娃娃</span></div>"},
    {"pc/signin/signin.html", "每日签到", "<div class='row'><span>今日签到 +10 金币</span></div>"},
    {"pc/ticking/ticking.html", "游戏结果", "<div class='row'><span id='result'></span></div>"},
    {"pc/www/index.html", "游戏回放", "<div class='row'><span>回放视频</span></div>"},
    {"chat/h5/index.html", "在线客服", "<div class='row'><span>客服小秘书：您好，请问有什么可以帮您？</span></div>"},
};

} // namespace

bool Service::is_page(const std::string& path)
{
    return path == "grant/auth/qr/login" || path.compare(0, 3, "pc/") == 0 || path == "chat/h5/index.html";
}

Service::Reply Service::page(const std::string& path, const Params& query, const Params& form)
{
    Reply r;
    r.type = "text/html; charset=utf-8";
    std::lock_guard<std::mutex> lock(mutex_);

    if (path == "grant/auth/qr/login") {
        if (!common_query_ok(query))
            return fail(403, "签名校验失败", 403);
        // A fresh ticket per page; its picture is what a phone would scan.
        const std::string ticket = random_hex(12);
        qrTickets_[ticket] = 0;
        while (qrTickets_.size() > 100)
            qrTickets_.erase(qrTickets_.begin());
        r.body = page_html(
            "扫码登录",
            "<div style='text-align:center'><img id='qr' width='222' height='222' style='margin:12px auto;"
            "display:block;border:6px solid #fff;border-radius:6px' src='/pc/qr/code.png?ticket="
                + ticket
                + "'><div class='who'>请使用手机客户端扫描二维码登录</div>"
                  "<button class='btn' id='scan'>扫一扫 (模拟)</button><div class='note' id='status'></div></div>",
            "var ticket='" + ticket
                + "';\nwithBridge(function(m){ $('scan').onclick = function(){ $('scan').disabled = true;"
                  " post('/pc/qr/scan', {ticket: ticket}, function(r){"
                  " if (r && r.code === 0) { $('status').textContent = '登录成功'; m.set_sid(r.data.sid); }"
                  " else { $('status').textContent = '二维码已失效，请刷新'; $('scan').disabled = false; } }); }; });",
            true);
        return r;
    }
    if (path == "pc/qr/code.png") {
        const std::string ticket = param(query, "ticket");
        if (!qrTickets_.count(ticket) || !qr_png(base_url() + "pc/qr/confirm.html?ticket=" + ticket, &r.body))
            return fail(3, "二维码不存在", 404);
        r.type = "image/png";
        return r;
    }
    if (path == "pc/qr/scan") {
        auto it = qrTickets_.find(param(form, "ticket"));
        if (it == qrTickets_.end())
            return fail(3, "二维码已失效");
        qrTickets_.erase(it);
        const std::string sid = random_hex(16);
        sessions_[sid] = qrUid_;
        ensure_user(qrUid_);
        return ok({{"sid", sid}});
    }
    if (path == "pc/recharge/recharge.html") {
        r.body = page_html(
            "充值",
            "<div class='who' id='who'></div>"
            "<div class='row'><span class='coin'>60 金币</span><button class='btn' data-coin='60'>¥6</button></div>"
            "<div class='row'><span class='coin'>300 金币</span><button class='btn' data-coin='300'>¥30</button></div>"
            "<div class='row'><span class='coin'>980 金币</span><button class='btn' data-coin='980'>¥98</button></div>"
            "<div class='note' id='status'></div>",
            "withBridge(function(m){ var b = document.querySelectorAll('button[data-coin]');"
            " for (var i = 0; i < b.length; ++i) b[i].onclick = function(){ var c = this.getAttribute('data-coin');"
            " post('/pc/recharge/pay', {sid: m.sid, coin: c}, function(r){"
            " if (r && r.code === 0) { $('status').textContent = '充值成功，金币 ' + r.data.coin;"
            " $('who').textContent = m.nickname + '  金币 ' + r.data.coin; m.updateRich(); }"
            " else { $('status').textContent = '充值失败'; } }); }; });");
        return r;
    }
    if (path == "pc/recharge/pay") {
        auto s = sessions_.find(param(form, "sid"));
        const std::string coin = param(form, "coin");
        if (s == sessions_.end())
            return fail(2, "登录已失效，请重新登录");
        if (coin != "60" && coin != "300" && coin != "980")
            return fail(5, "没有这个充值档位");
        User& u = ensure_user(s->second);
        u.d.coin += std::stoi(coin);
        return ok({{"coin", u.d.coin}});
    }
    if (path == "pc/task/task.html") {
        r.body = page_html("任务", "<div class='who' id='who'></div><div id='tasks'></div><div class='note' id='status'></div>",
                           "function load(m){ var x = new XMLHttpRequest();"
                           " x.open('GET', '/task/mission/lists?sid=' + encodeURIComponent(m.sid) + '&debug=1&' + Date.now());"
                           " x.onload = function(){ var box = $('tasks'); box.textContent = ''; var d = null;"
                           " try { d = JSON.parse(x.responseText).data; } catch (e) {}"
                           " if (!d || !d.list) { $('status').textContent = '任务加载失败'; return; }"
                           " d.list.forEach(function(g){ (g.tasks || []).forEach(function(t){"
                           " var row = document.createElement('div'); row.className = 'row';"
                           " var n = document.createElement('span'); n.textContent = t.name; row.appendChild(n);"
                           " var b = document.createElement('button'); b.className = 'btn';"
                           " b.textContent = t.status === 1 ? '领取' : (t.status === 2 ? '已领取' : '未完成');"
                           " b.disabled = t.status !== 1;"
                           " b.onclick = function(){ post('/pc/task/collect', {sid: m.sid, name: t.name}, function(r){"
                           " if (r && r.code === 0) { m.update_tasks(); m.updateRich(); load(m); } }); };"
                           " row.appendChild(b); box.appendChild(row); }); }); }; x.send(); }\n"
                           "withBridge(load);");
        return r;
    }
    if (path == "pc/task/collect") {
        auto s = sessions_.find(param(form, "sid"));
        if (s == sessions_.end())
            return fail(2, "登录已失效，请重新登录");
        User& u = ensure_user(s->second);
        const std::string name = param(form, "name");
        if (!task_open(u, name))
            return fail(6, "任务不可领取");
        u.collected.insert(name);
        u.d.coin += kTaskReward;
        return ok({{"coin", u.d.coin}});
    }
    if (path == "pc/center/center.html") {
        r.body = page_html("个人中心",
                           "<div class='who' id='who'></div>"
                           "<div class='row'><span>我的编号</span><span id='no'></span></div>"
                           "<div class='row'><span>邀请码</span><span id='icode'></span></div>"
                           "<div style='text-align:center;margin-top:14px'><button class='btn' id='logout'>退出登录</button></div>",
                           "withBridge(function(m){ $('no').textContent = m.mvnumber; $('icode').textContent = m.icode;"
                           " $('logout').onclick = function(){ m.logout(); }; });");
        return r;
    }
    if (path == "pc/trophy/spoils.html") {
        // This run's catches of the player (or of the one whose uid is
        // asked for), newest first, above the past ones.
        r.body = page_html("我的战利品",
                           "<div class='who' id='who'></div><div id='mine'></div>"
                           "<div class='row'><span>龙猫</span><span>2017-12-18 抓中</span></div>"
                           "<div class='row'><span>小黄鸭</span><span>2017-12-16 抓中</span></div>"
                           "<div class='note' id='other'></div>",
                           "withBridge(function(m){ var q = new URLSearchParams(location.search);"
                           " if (q.get('nickname')) $('other').textContent = q.get('nickname') + ' 的战利品';"
                           " var x = new XMLHttpRequest();"
                           " x.open('GET', '/pc/trophy/list?sid=' + encodeURIComponent(m.sid) + '&uid=' +"
                           " encodeURIComponent(q.get('uid') || ''));"
                           " x.onload = function(){ var d = null; try { d = JSON.parse(x.responseText).data; } catch (e) {}"
                           " if (!d || !d.list) return; d.list.forEach(function(c){"
                           " var row = document.createElement('div'); row.className = 'row';"
                           " var n = document.createElement('span'); n.textContent = c.name; row.appendChild(n);"
                           " var t = document.createElement('span'); t.textContent = c.date + ' 抓中'; row.appendChild(t);"
                           " $('mine').appendChild(row); }); }; x.send(); });");
        return r;
    }
    if (path == "pc/trophy/list") {
        const std::string asked = param(query, "uid");
        int uid = 0;
        if (!asked.empty() && asked.size() < 10 && asked.find_first_not_of("0123456789") == std::string::npos)
            uid = std::stoi(asked);
        if (uid <= 0) {
            auto s = sessions_.find(param(query, "sid"));
            if (s == sessions_.end())
                return fail(2, "登录已失效，请重新登录");
            uid = s->second;
        }
        json list = json::array();
        auto u = users_.find(uid);
        if (u != users_.end())
            for (const auto& c : u->second.caught)
                list.push_back({{"name", c.first}, {"date", c.second}});
        return ok({{"list", list}});
    }
    if (path.compare(0, 12, "pc/activity/") == 0) {
        r.body = page_html("活动", "<div class='row'><span>圣诞节抓娃娃，金币翻倍！</span></div>", "withBridge(function(){});");
        return r;
    }
    for (const Generic& g : kGeneric) {
        if (path == g.path) {
            r.body = page_html(g.title, std::string("<div class='who' id='who'></div>") + g.body,
                               "withBridge(function(m){ var q = new URLSearchParams(location.search);"
                               " var o = $('other'); if (o && q.get('nickname')) o.textContent = q.get('nickname') + ' 的战利品';"
                               " var res = $('result'); if (res) res.textContent = q.get('status') === 'success' ?"
                               " '恭喜抓中！' : '差一点点，再来一次吧'; });");
            return r;
        }
    }
    r.status = 404;
    r.body = "<html><body><h1>404 Not Found</h1></body></html>";
    return r;
}

bool Service::task_open(const User& u, const std::string& name) const
{
    if (u.collected.count(name))
        return false;
    return name == "每日登录" || name == "完善资料" || (name == "抓娃娃3次" && u.games >= 3);
}

} // namespace standin
