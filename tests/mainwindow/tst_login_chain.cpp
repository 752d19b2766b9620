// The main window's log-in chain, balance, tasks, web-page buttons, IM glue
// and log-out, offscreen against the stand-in service and the IM stand-in.
// Pages get the blank view, so no browser engine is started here.
#include "window_fixture.h"
#include "api/current_user.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/service_config.h"
#include "foundation/session.h"
#include "mainwindow/MessageDataFile.h"
#include "mainwindow/ULKMainDialog.h"
#include "resources/morvik_resources.h"
#include "standin_service.h"
#include "temp_env.h"
#include "windows/ConfirmDlg.h"
#include "windows/FontLabel.h"
#include "windows/SystemMsgDlg.h"
#include "windows/web/js.h"
#include "windows/web/view_loader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLibrary>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace {

// Paths the service was asked for, in order.
QStringList pathsSeen(testsupport::StandinService& service)
{
    QStringList out;
    const nlohmann::json recorded = service.control("recorded");
    for (const auto& r : recorded.value("requests", nlohmann::json::array()))
        out << QString::fromStdString(r.value("path", ""));
    return out;
}

QStringList queriesOf(testsupport::StandinService& service, const std::string& path)
{
    QStringList out;
    const nlohmann::json recorded = service.control("recorded", {{"path", path}});
    for (const auto& r : recorded.value("requests", nlohmann::json::array()))
        out << QString::fromStdString(r.value("query", ""));
    return out;
}

// The IM stand-in the window loaded, reached through the same loader.
struct ImStandin
{
    ImStandin() : lib(QCoreApplication::applicationDirPath() + "/libnim.so")
    {
        lib.load();
        inject = reinterpret_cast<int (*)(const char*, const char*)>(lib.resolve("standin_im_inject"));
        calls = reinterpret_cast<int (*)(char*, int)>(lib.resolve("standin_im_calls"));
        idle = reinterpret_cast<int (*)(int)>(lib.resolve("standin_im_wait_idle"));
        clear = reinterpret_cast<void (*)()>(lib.resolve("standin_im_clear_calls"));
    }
    QStringList lines()
    {
        const int n = calls(nullptr, 0);
        QByteArray text(n + 1, '\0');
        calls(text.data(), n + 1);
        text.resize(n);
        return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    }
    int send(const QString& from, const QString& body)
    {
        const QJsonObject content{{"to_type", 0},          {"to_accid", "mv10001"}, {"from_id", from},
                                  {"from_nick", "系统消息"}, {"msg_body", body},      {"time", 1513641600000LL},
                                  {"msg_type", 0}};
        const QJsonObject item{{"rescode", 200}, {"feature", 1}, {"content", content}};
        return inject("receive", QJsonDocument(item).toJson(QJsonDocument::Compact).constData());
    }
    QLibrary lib;
    int (*inject)(const char*, const char*) = nullptr;
    int (*calls)(char*, int) = nullptr;
    int (*idle)(int) = nullptr;
    void (*clear)() = nullptr;
};

class LoginChain : public ServiceWindow
{
protected:
    // How long a step of the chain may take (requests, the IM library's own
    // threads): only a step that never comes fails, not a slow one.
    static constexpr int kChain = 30000;

    void SetUp() override
    {
        ServiceWindow::SetUp();
        if (HasFatalFailure())
            return;
        web::ui::set_view_factory([](QWidget* parent) { return new web::ui::blank_view(parent); });
        web::korrin::api::current_user::set(web::korrin::model::user());
        util::session::instance().set_sid("");
        QDir().mkpath(MessageDataFile::instance()->folderPath());
        QFile::remove(MessageDataFile::instance()->filePath(10001));
    }
    void TearDown() override
    {
        delete window;
        web::ui::set_view_factory(nullptr);
        util::session::instance().set_sid("");
        web::korrin::api::current_user::set(web::korrin::model::user());
    }

    // A session of the demo player, stored as the QR page would store it.
    std::string signInOnService()
    {
        const auto r = service.control("login", {{"uid", 10001}});
        return r.value("sid", "");
    }

    ULKMainDialog* startSignedIn()
    {
        util::session::instance().set_sid(signInOnService());
        window = new ULKMainDialog;
        window->initSubAreas();
        EXPECT_TRUE(waitFor([&] { return window->form().userNameLabel->text() == "小明同学"; }, kChain));
        return window;
    }

    // Waits until the window has taken in the answer to every user-info
    // request the service saw after the first `asked` (at least one).
    bool userInfoAnswered(const QSignalSpy& answered, int asked)
    {
        return waitFor(
            [&] {
                const int sent = queriesOf(service, "user/info/get").size() - asked;
                return sent > 0 && answered.size() >= sent;
            },
            kChain);
    }

    ULKMainDialog* window = nullptr;
};

} // namespace

TEST_F(LoginChain, AStoredSessionSignsInAndRunsTheChain)
{
    ULKMainDialog* w = startSignedIn();
    EXPECT_EQ(web::korrin::api::current_user::get().uid, 10001);
    EXPECT_EQ(w->form().coinNumberLabel->text(), "880");
    EXPECT_EQ(w->form().ticketNumberLabel->text(), "12");
    EXPECT_TRUE(w->form().loginBtn->isHidden());
    EXPECT_FALSE(w->form().userNameLabel->isHidden());
    EXPECT_FALSE(w->form().coinAssemblyWidget->isHidden());
    // The portrait arrives, the IM log-in reaches its last step.
    ASSERT_TRUE(waitFor([&] { return ULKMainDialog::imLoggedIn(); }, kChain));
    // Two tasks of the demo player can be collected: the badge shows 2.
    ASSERT_TRUE(waitFor([&] { return w->taskTips() && w->taskTips()->styleSheet().contains("tips/2.png"); }, kChain));
    EXPECT_EQ(w->taskTips()->styleSheet(), "background:transparent;border-image:url(:/tips/images/tips/2.png);");
    ASSERT_NE(w->messageTips(), nullptr);

    const QStringList seen = pathsSeen(service);
    const int info = seen.indexOf("user/info/get");
    ASSERT_GE(info, 0);
    for (const char* later : {"grant/im/token", "common/setting/pc", "task/mission/login", "task/mission/lists"})
        EXPECT_GT(seen.indexOf(later), info) << later;
    // The task list carries the session and no common query.
    const QStringList tasks = queriesOf(service, "task/mission/lists");
    ASSERT_FALSE(tasks.isEmpty());
    EXPECT_TRUE(tasks.first().startsWith("sid=" + QString::fromStdString(util::session::instance().sid()) + "&debug=1&"));
    EXPECT_FALSE(tasks.first().contains("sign="));
    // The IM log-in used the configured application key and the server's account.
    ImStandin im;
    ASSERT_TRUE(im.calls);
    EXPECT_FALSE(im.lines().filter("nim_client_login app_key=3c9e0a71d5b84f26e0c7a9d4b1f36e58 account=mv10001").isEmpty());
    EXPECT_FALSE(im.lines().filter("nim_client_init app_data_dir=MORV_NIM").isEmpty());
}

TEST_F(LoginChain, TheQrPageSessionStartsTheChainAndClosesTheDialog)
{
    window = new ULKMainDialog;
    window->initSubAreas();
    EXPECT_FALSE(window->form().loginBtn->isHidden());
    // The log-in button opens the QR page; the page hands over a session.
    bool sawLogin = false;
    QTimer::singleShot(0, window, [&] {
        web::ui::dlg* page = window->webPage();
        ASSERT_NE(page, nullptr);
        sawLogin = page->page()->url().path() == "/grant/auth/qr/login" && page->isVisible();
        page->bridge()->set_sid(QString::fromStdString(signInOnService()));
    });
    QTest::mouseClick(window->form().loginBtn, Qt::LeftButton);
    EXPECT_TRUE(sawLogin);
    EXPECT_FALSE(window->webPage()->isVisible());
    ASSERT_TRUE(waitFor([&] { return window->form().userNameLabel->text() == "小明同学"; }));
    EXPECT_EQ(window->form().coinNumberLabel->text(), "880");
}

TEST_F(LoginChain, UserInfoFailuresEndTheSessionOnlyWhenTheServiceAnswered)
{
    struct Case
    {
        const char* name;
        nlohmann::json rule;
        bool sessionKept;
    } cases[] = {
        {"not JSON", {{"path", "user/info/get"}, {"body", "html"}}, true},
        {"status 500", {{"path", "user/info/get"}, {"status", 500}}, true},
        {"invalid session", {{"path", "user/info/get"}, {"code", 2}, {"message", "登录已失效"}}, false},
    };
    for (const Case& c : cases) {
        const std::string sid = signInOnService();
        util::session::instance().set_sid(sid);
        service.control("script", c.rule);
        const int asked = queriesOf(service, "user/info/get").size();
        auto* w = new ULKMainDialog;
        QSignalSpy answered(w, &ULKMainDialog::signalIsGetUserInfoSuccess);
        w->initSubAreas();
        ASSERT_TRUE(userInfoAnswered(answered, asked)) << c.name;
        EXPECT_EQ(util::session::instance().sid(), c.sessionKept ? sid : std::string()) << c.name;
        EXPECT_EQ(web::korrin::api::current_user::get().uid, 0) << c.name;
        EXPECT_FALSE(w->form().loginBtn->isHidden()) << c.name;
        EXPECT_TRUE(queriesOf(service, "grant/im/token").isEmpty()) << c.name;
        delete w;
        service.control("reset");
    }
    // A user record without a name is no user: refused like a bad session.
    const std::string sid = signInOnService();
    service.control("user", {{"uid", 10001}, {"nickname", ""}});
    util::session::instance().set_sid(sid);
    window = new ULKMainDialog;
    window->initSubAreas();
    ASSERT_TRUE(waitFor([&] { return !util::session::instance().has_sid(); }));
    EXPECT_EQ(web::korrin::api::current_user::get().uid, 0);
}

TEST_F(LoginChain, AnUnchangedBalanceIsAskedOnceMoreAfterThreeSeconds)
{
    ULKMainDialog* w = startSignedIn();
    // The first room's selection asks too, and once more 3 s later. 20 s:
    // only a missing second ask makes it fail, not a slow one.
    ASSERT_TRUE(waitFor([&] { return queriesOf(service, "user/rich/info").size() >= 2; }, 20000))
        << "the unchanged balance was not asked for again";
    const int before = queriesOf(service, "user/rich/info").size();
    w->requestRich();
    ASSERT_TRUE(waitFor([&] { return queriesOf(service, "user/rich/info").size() == before + 1; }));
    // The service books a payment meanwhile; the second answer is taken as it is.
    service.control("user", {{"uid", 10001}, {"coin", 1180}});
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitFor([&] { return queriesOf(service, "user/rich/info").size() == before + 2; }, 20000));
    EXPECT_GE(t.elapsed(), 2500);
    ASSERT_TRUE(waitFor([&] { return w->form().coinNumberLabel->text() == "1180"; }));
    EXPECT_EQ(web::korrin::api::current_user::get().rich.coin, 1180);
    // A changed balance is not asked for again: a third ask would come 3 s on.
    QTest::qWait(3500);
    EXPECT_EQ(queriesOf(service, "user/rich/info").size(), before + 2);

    // A changed balance shows at once, without a second request.
    service.control("user", {{"uid", 10001}, {"coin", 1240}});
    w->slot_rich_changed();
    ASSERT_TRUE(waitFor([&] { return w->form().coinNumberLabel->text() == "1240"; }));
    EXPECT_EQ(queriesOf(service, "user/rich/info").size(), before + 3);
}

// Asked for many times while one request is on its way (as a page in a
// loop asks): the balance and the task list go out once more after it, and
// a burst of unchanged balances is asked for once more, not once per answer.
TEST_F(LoginChain, AsksWhileOneIsOnItsWayShareOneMoreRequest)
{
    ULKMainDialog* w = startSignedIn();
    ASSERT_TRUE(waitFor([&] { return w->taskTips()->styleSheet().contains("tips/2.png"); }, kChain));
    ASSERT_TRUE(waitFor([&] { return queriesOf(service, "user/rich/info").size() >= 2; }, 20000));
    QTest::qWait(500);
    const int rich = queriesOf(service, "user/rich/info").size();
    const int tasks = queriesOf(service, "task/mission/lists").size();
    service.control("script", {{"path", "user/rich/info"}, {"delay_ms", 1000}});
    service.control("script", {{"path", "task/mission/lists"}, {"delay_ms", 1000}});
    // From before the first ask: its answer comes 1 s after it reached the service.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 50; ++i) {
        w->slot_rich_changed();
        w->requestTaskList();
    }
    ASSERT_TRUE(waitFor([&] {
        return queriesOf(service, "user/rich/info").size() == rich + 2 &&
               queriesOf(service, "task/mission/lists").size() == tasks + 2;
    }));
    // The second of each only once the first has come back.
    EXPECT_GE(t.elapsed(), 900);
    // Both balances were unchanged: one more ask 3 s after the last.
    ASSERT_TRUE(waitFor([&] { return queriesOf(service, "user/rich/info").size() == rich + 3; }, 10000));
    QTest::qWait(3500);
    EXPECT_EQ(queriesOf(service, "user/rich/info").size(), rich + 3);
    EXPECT_EQ(queriesOf(service, "task/mission/lists").size(), tasks + 2);
    EXPECT_TRUE(w->taskTips()->styleSheet().contains("tips/2.png"));
}

// A task list the service never answers ends after the time-out, so the
// asks that wait for it are not held for good.
TEST_F(LoginChain, AnUnansweredTaskListEndsAndTheNextAskGoesOut)
{
    ULKMainDialog* w = startSignedIn();
    ASSERT_TRUE(waitFor([&] { return w->taskTips()->styleSheet().contains("tips/2.png"); }, kChain));
    const int tasks = queriesOf(service, "task/mission/lists").size();
    service.control("script", {{"path", "task/mission/lists"}, {"delay_ms", 60000}});
    // From before the first ask, whose time-out runs from its sending.
    QElapsedTimer t;
    t.start();
    w->requestTaskList();
    ASSERT_TRUE(waitFor([&] { return queriesOf(service, "task/mission/lists").size() == tasks + 1; }));
    w->requestTaskList();
    ASSERT_TRUE(waitFor([&] { return queriesOf(service, "task/mission/lists").size() == tasks + 2; }, 30000))
        << "the next ask still waits for the unanswered one";
    EXPECT_GE(t.elapsed(), 8000); // the time-out is 10 s
}

TEST_F(LoginChain, TaskListRulesAndBadges)
{
    ULKMainDialog* w = startSignedIn();
    ASSERT_TRUE(waitFor([&] { return w->taskTips()->styleSheet().contains("tips/2.png"); }, kChain));
    // A failed list leaves the badge alone.
    service.control("script", {{"path", "task/mission/lists"}, {"status", 500}});
    const int before = queriesOf(service, "task/mission/lists").size();
    w->requestTaskList();
    ASSERT_TRUE(waitFor([&] { return queriesOf(service, "task/mission/lists").size() == before + 1; }));
    QTest::qWait(300);
    EXPECT_TRUE(w->taskTips()->styleSheet().contains("tips/2.png"));
    // The badge pictures.
    struct Case
    {
        int count;
        const char* image;
    } cases[] = {{0, "none;"}, {-3, "none;"}, {1, "url(:/tips/images/tips/1.png);"},
                 {9, "url(:/tips/images/tips/9.png);"}, {10, "url(:/tips/images/tips/9+.png);"},
                 {120, "url(:/tips/images/tips/9+.png);"}};
    for (const Case& c : cases) {
        w->showTaskTips(c.count);
        w->showMessageTips(c.count);
        EXPECT_EQ(w->taskTips()->styleSheet(), QString("background:transparent;border-image:") + c.image);
        EXPECT_EQ(w->messageTips()->styleSheet(), QString("background:transparent;border-image:") + c.image);
    }
    EXPECT_EQ(w->taskListTimer()->interval(), 60000);
    // Without a session the timer's request sends nothing.
    util::session::instance().set_sid("");
    const int quiet = queriesOf(service, "task/mission/lists").size();
    QMetaObject::invokeMethod(w->taskListTimer(), "timeout", Qt::DirectConnection);
    QTest::qWait(300);
    EXPECT_EQ(queriesOf(service, "task/mission/lists").size(), quiet);
}

TEST_F(LoginChain, SystemMessagesOverImAreKeptListedAndCounted)
{
    ULKMainDialog* w = startSignedIn();
    ASSERT_TRUE(waitFor([&] { return ULKMainDialog::imLoggedIn(); }, kChain));
    ImStandin im;
    ASSERT_TRUE(im.inject);
    MessageDataFile* store = MessageDataFile::instance();
    ASSERT_EQ(im.send("5001", "您的娃娃已发货"), 0);
    ASSERT_EQ(im.send("100000", "outside the range"), 0);
    ASSERT_EQ(im.send("abc", "not a number"), 0);
    ASSERT_EQ(im.send("5002", QString(2 << 20, 'x')), 0);
    ASSERT_EQ(im.send("99999", "第二条"), 0);
    im.idle(5000);
    ASSERT_TRUE(waitFor([&] { return w->systemMessageWindow()->model()->rowCount() == 2; }));
    QTest::qWait(200);
    EXPECT_EQ(w->systemMessageWindow()->model()->rowCount(), 2);
    const QJsonArray kept = store->load(10001);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.at(0).toObject().value("msgContent").toString(), "您的娃娃已发货");
    EXPECT_EQ(kept.at(1).toObject().value("msgContent").toString(), "第二条");
    EXPECT_EQ(kept.at(0).toObject().value("hasRead").toBool(true), false);
    EXPECT_EQ(w->messageTips()->styleSheet(), "background:transparent;border-image:url(:/tips/images/tips/2.png);");

    // Reading one in the window counts the badge down.
    w->systemMessageWindow()->loadMessages();
    w->systemMessageWindow()->on_msgItem_clicked(w->systemMessageWindow()->model()->index(0, 0));
    EXPECT_EQ(w->messageTips()->styleSheet(), "background:transparent;border-image:url(:/tips/images/tips/1.png);");
    EXPECT_TRUE(store->load(10001).at(0).toObject().value("hasRead").toBool());

    // A message that arrives while the user logs out is still kept for him.
    ASSERT_EQ(im.send("5001", "during log-out"), 0);
    im.idle(5000);
    w->slot_logout();
    ASSERT_TRUE(waitFor([&] { return store->load(10001).size() == 3; }));
    EXPECT_EQ(w->systemMessageWindow()->model()->rowCount(), 0);
    EXPECT_EQ(w->messageTips()->styleSheet(), "background:transparent;border-image:none;");
}

// The service stops accepting a signed-in user's session: the user-info
// reply that says so ends what shows the user as signed in, IM included. A
// reply that never came keeps it all.
TEST_F(LoginChain, ASessionTheServiceEndedSignsTheWindowOut)
{
    struct Case
    {
        const char* name;
        bool serviceEndsSession;
        nlohmann::json rule; // empty: the service answers on its own
        bool signedOut;
    } cases[] = {
        {"session ended on the service", true, nullptr, true},
        {"reply says the session is invalid", false, {{"path", "user/info/get"}, {"code", 2}, {"message", "登录已失效"}}, true},
        {"transfer failed", false, {{"path", "user/info/get"}, {"status", 500}}, false},
    };
    for (const Case& c : cases) {
        ULKMainDialog* w = startSignedIn();
        ASSERT_TRUE(waitFor([&] { return ULKMainDialog::imLoggedIn(); }, kChain)) << c.name;
        ASSERT_TRUE(waitFor([&] { return w->taskTips() && w->taskTips()->styleSheet().contains("tips/2.png"); }, kChain))
            << c.name;
        ImStandin im;
        im.clear();
        if (c.serviceEndsSession)
            service.control("logout", {{"sid", util::session::instance().sid()}});
        if (!c.rule.is_null())
            service.control("script", c.rule);
        const int asked = queriesOf(service, "user/info/get").size();
        QSignalSpy answered(w, &ULKMainDialog::signalIsGetUserInfoSuccess);
        w->requestUserInfo();
        ASSERT_TRUE(userInfoAnswered(answered, asked)) << c.name;
        EXPECT_EQ(util::session::instance().has_sid(), !c.signedOut) << c.name;
        EXPECT_EQ(web::korrin::api::current_user::get().uid, c.signedOut ? 0 : 10001) << c.name;
        EXPECT_EQ(w->form().loginBtn->isHidden(), !c.signedOut) << c.name;
        EXPECT_EQ(w->form().userNameLabel->isHidden(), c.signedOut) << c.name;
        EXPECT_EQ(w->form().coinAssemblyWidget->isHidden(), c.signedOut) << c.name;
        EXPECT_EQ(w->taskTips()->styleSheet().contains("border-image:none;"), c.signedOut) << c.name;
        EXPECT_EQ(ULKMainDialog::imLoggedIn(), !c.signedOut) << c.name;
        if (c.signedOut) {
            EXPECT_TRUE(waitFor([&] { return !im.lines().filter("nim_client_logout").isEmpty(); }, kChain)) << c.name;
        }
        w->slot_logout();
        delete window;
        window = nullptr;
        service.control("reset");
    }
}

TEST_F(LoginChain, LogOutUndoesTheChainAndLogsImOutOnce)
{
    ULKMainDialog* w = startSignedIn();
    ASSERT_TRUE(waitFor([&] { return ULKMainDialog::imLoggedIn(); }, kChain));
    ImStandin im;
    im.clear();
    w->slot_logout();
    EXPECT_FALSE(util::session::instance().has_sid());
    EXPECT_EQ(web::korrin::api::current_user::get().uid, 0);
    EXPECT_FALSE(w->form().loginBtn->isHidden());
    EXPECT_TRUE(w->form().userNameLabel->isHidden());
    EXPECT_TRUE(w->form().coinAssemblyWidget->isHidden());
    EXPECT_EQ(w->taskTips()->styleSheet(), "background:transparent;border-image:none;");
    EXPECT_FALSE(ULKMainDialog::imLoggedIn());
    // Logged out already: the IM is not asked again.
    w->slot_logout();
    im.idle(3000);
    EXPECT_EQ(im.lines().filter("nim_client_logout").size(), 1);
}

TEST_F(LoginChain, WebButtonsOpenTheirPagesAndTheRechargePromptOpensRecharge)
{
    ULKMainDialog* w = startSignedIn();
    struct Case
    {
        QPushButton* button;
        const char* path;
    } cases[] = {
        {w->form().myCapturePushButton, "/pc/trophy/spoils.html"},
        {w->form().manageToyPushButton, "/pc/manage/manage.html"},
        {w->form().missionPushButton, "/pc/task/task.html"},
        {w->form().marketPushButton, "/pc/market/market.html"},
        {w->form().centerPushButton, "/pc/center/center.html"},
        {w->form().servicePushButton, "/chat/h5/index.html"},
        {w->form().rechargeButton, "/pc/recharge/recharge.html"},
    };
    QPointer<web::ui::dlg> previous;
    for (const Case& c : cases) {
        QString seen;
        QTimer::singleShot(0, w, [&] {
            seen = w->webPage()->page()->url().path();
            w->webPage()->close_page();
        });
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(seen, c.path);
        // The dialog of the page before is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(previous.isNull()) << c.path;
        previous = w->webPage();
    }
    // Own spoils from a user card open page 0, another user's page 14.
    QString seen;
    QTimer::singleShot(0, w, [&] {
        seen = w->webPage()->page()->url().toString(QUrl::FullyEncoded);
        w->webPage()->close_page();
    });
    w->slot_webdlgOthersSpoils_clicked(20002, "阿狸");
    EXPECT_TRUE(seen.contains("/pc/trophy/spoils.html?uid=20002&nickname=%E9%98%BF%E7%8B%B8&")) << seen.toStdString();
    QTimer::singleShot(0, w, [&] {
        seen = w->webPage()->page()->url().toString(QUrl::FullyEncoded);
        w->webPage()->close_page();
    });
    w->slot_webdlgOthersSpoils_clicked(10001, "小明同学");
    EXPECT_TRUE(seen.contains("/pc/trophy/spoils.html?1")) << seen.toStdString();

    // The recharge prompt: confirming opens the recharge page.
    QTimer::singleShot(0, w, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* prompt = qobject_cast<ConfirmDlg*>(top); prompt && prompt->isVisible()) {
                QTimer::singleShot(0, w, [&] {
                    seen = w->webPage() ? w->webPage()->page()->url().path() : QString();
                    if (w->webPage())
                        w->webPage()->close_page();
                });
                prompt->confirmButton()->click();
            }
    });
    seen.clear();
    w->rechargePrompt(false);
    EXPECT_EQ(seen, "/pc/recharge/recharge.html");

    // Signed out, the message button asks for a log-in.
    w->slot_logout();
    QTimer::singleShot(0, w, [&] {
        seen = w->webPage()->page()->url().path();
        w->webPage()->close_page();
    });
    QTest::mouseClick(w->form().messagePushButton, Qt::LeftButton);
    EXPECT_EQ(seen, "/grant/auth/qr/login");
}

TEST_F(LoginChain, ADueSignInOpensTheSignInPage)
{
    service.control("user", {{"uid", 10001}, {"signin", 1}});
    QString seen;
    // The sign-in page runs modally inside the chain; close it once it shows.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window && window->webPage() && window->webPage()->isVisible()) {
            seen = window->webPage()->page()->url().path();
            window->webPage()->close_page();
        }
    });
    poll.start();
    startSignedIn();
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, "/pc/signin/signin.html");
}

// The IM library polls the service, as in a live run.
class LiveMessages : public LoginChain
{
protected:
    void SetUp() override
    {
        LoginChain::SetUp();
        env.set("MORVIK_LIVE_URL", service.baseUrl().toUtf8());
    }
    void push(const QString& body, int count = 1)
    {
        service.control("live/im", {{"accid", "mv10001"},
                                    {"message", {{"msg_body", body.toStdString()}, {"from_id", "5001"}}},
                                    {"count", count}});
    }
    SystemMsgDlg* list() { return window->systemMessageWindow(); }
};

// 3000 messages at once: the window keeps answering, each message is kept
// and listed once, and the log holds a line per message, never the store.
TEST_F(LiveMessages, AFloodOfMessagesKeepsTheWindowAnsweringAndTheLogSmall)
{
    constexpr int kFlood = 3000;
    push("flood", kFlood);
    util::log::set_clock({});
    const QtMessageHandler previous = qInstallMessageHandler(util::log::message_handler);
    const QString logFile = util::log::file_for(QDate::currentDate());

    // The GUI thread's answer time: the longest gap between ticks of a 20 ms
    // timer. A blocked event loop (a save per message, the store logged per
    // message) makes it long.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
    });
    startSignedIn();
    sinceTick.start();
    tick.start();
    MessageDataFile* store = MessageDataFile::instance();
    const bool listed = waitFor([&] { return list()->model()->rowCount() >= kFlood; }, 60000);
    const bool stored = listed && waitFor([&] { return store->load(10001).size() >= kFlood; }, 10000);
    tick.stop();
    qInstallMessageHandler(previous);
    ASSERT_TRUE(listed) << list()->model()->rowCount();
    ASSERT_TRUE(stored);
    QTest::qWait(1200); // two more polls: nothing comes twice
    EXPECT_EQ(list()->model()->rowCount(), kFlood);
    EXPECT_EQ(store->load(10001).size(), kFlood);
    EXPECT_EQ(window->messageTips()->styleSheet(), "background:transparent;border-image:url(:/tips/images/tips/9+.png);");
    const qint64 logSize = QFileInfo(logFile).size();
    std::cout << "longest GUI gap " << longestGap << " ms, log " << logSize << " bytes" << std::endl;
    EXPECT_LT(longestGap, 1000);
    EXPECT_GT(logSize, 0);
    EXPECT_LT(logSize, 3 * 1024 * 1024);
}

// The file is damaged while the list shows it; the next message must not
// leave N + 1 rows over a one-element file, or a click marks another element.
TEST_F(LiveMessages, AfterTheFileIsSetAsideRowsAndStoredElementsStayInStep)
{
    push("old", 3);
    startSignedIn();
    ASSERT_TRUE(waitFor([&] { return list()->model()->rowCount() == 3; }));
    MessageDataFile* store = MessageDataFile::instance();
    ASSERT_TRUE(waitFor([&] { return store->load(10001).size() == 3; }));
    {
        QFile f(store->filePath(10001));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[{\"senderName\": ");
    }
    push("new");
    ASSERT_TRUE(waitFor([&] {
        return store->load(10001).size() == 1 && list()->model()->rowCount() == 1;
    }));
    QTest::qWait(300);
    ASSERT_EQ(list()->model()->rowCount(), 1);
    EXPECT_EQ(list()->model()->index(0, 0).data(MessageModel::ContentRole).toString(), "new");
    EXPECT_EQ(window->messageTips()->styleSheet(), "background:transparent;border-image:url(:/tips/images/tips/1.png);");
    list()->on_msgItem_clicked(list()->model()->index(0, 0));
    EXPECT_TRUE(store->load(10001).at(0).toObject().value("hasRead").toBool());
    EXPECT_EQ(window->messageTips()->styleSheet(), "background:transparent;border-image:none;");
}

// Log-outs and log-ins do not bring old messages again.
TEST_F(LiveMessages, ANewImLogInDeliversNothingTwice)
{
    push("one", 2);
    startSignedIn();
    ASSERT_TRUE(waitFor([&] { return list()->model()->rowCount() == 2; }));
    MessageDataFile* store = MessageDataFile::instance();
    for (int round = 0; round < 2; ++round) {
        window->slot_logout();
        util::session::instance().set_sid(signInOnService());
        window->requestUserInfo();
        ASSERT_TRUE(waitFor([&] { return ULKMainDialog::imLoggedIn(); }, kChain)) << round;
        QTest::qWait(1500); // three polls of the IM library
    }
    EXPECT_EQ(store->load(10001).size(), 2);
    EXPECT_EQ(list()->model()->rowCount(), 2);
}
