#include "SettingDialog.h"

#include "foundation/build_info.h"
#include "foundation/config.h"
#include "foundation/service_config.h"
#include "Toast.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

const char* const kSwitchNames[] = {nullptr, "bosskeybtn", "backgroundvolumebtn", "operatevolumebtn",
                                    "interfacezoombtn"};
const char* const kSettingsOnly[] = {"bosskeys",      "bosskeybtn",       "backgroundvolume",
                                     "backgroundvolumebtn", "operatevolume",  "operatevolumebtn",
                                     "interfacezoom", "interfacezoombtn", "aboutus",
                                     "versionLabel",  "version",          "reversionNumberLabel",
                                     "reversionNumber"};
const char* const kAboutOnly[] = {"ulkicon", "ulkLabel", "officialAddr", "policyClause", "copyright", "companyName"};

QLabel* picture(QWidget* parent, const char* name, const QRect& g, const QString& path)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(g);
    l->setPixmap(QPixmap(path));
    l->setScaledContents(true);
    return l;
}

QLabel* text(QWidget* parent, const char* name, const QRect& g, const QString& t, const QString& style)
{
    auto* l = new QLabel(t, parent);
    l->setObjectName(name);
    l->setGeometry(g);
    l->setStyleSheet(style);
    return l;
}

QPushButton* link(QWidget* parent, const char* name, const QRect& g, const QString& t, const char* colour)
{
    auto* b = new QPushButton(t, parent);
    b->setObjectName(name);
    b->setGeometry(g);
    b->setFlat(true);
    b->setStyleSheet(QString("background:transparent;border:none;text-decoration:underline;color:%1;").arg(colour));
    return b;
}

// The page host's root, "" when none is configured.
QString pageHost()
{
    QString host = util::service::value(util::service::kPageHost);
    while (host.endsWith('/'))
        host.chop(1);
    return host;
}

} // namespace

SettingDialog::SettingDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("SettingWidget");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(548, 375);

    auto* back = new QWidget(this);
    back->setObjectName("widget");
    back->setGeometry(0, 30, 526, 345);
    back->setStyleSheet("#widget{border-image:url(:/setting/images/setting/background.png);}");

    title = picture(this, "title", QRect(133, 14, 269, 65), ":/setting/images/setting/title.png");
    auto* closeButton = new QPushButton(this);
    closeButton->setObjectName("close");
    closeButton->setGeometry(490, 28, 42, 42);
    closeButton->setStyleSheet("border-image:url(:/setting/images/setting/close.png);");

    picture(back, "bosskeys", QRect(94, 72, 138, 28), ":/setting/images/setting/bosskeys.png");
    picture(back, "backgroundvolume", QRect(156, 122, 74, 28), ":/setting/images/setting/backgroundvolume.png");
    picture(back, "operatevolume", QRect(156, 172, 74, 28), ":/setting/images/setting/operatevolume.png");
    picture(back, "interfacezoom", QRect(131, 222, 99, 28), ":/setting/images/setting/interfacezoom.png");
    const int switchY[] = {0, 64, 113, 164, 214};
    for (int i = 1; i <= 4; ++i) {
        auto* b = new QPushButton(back);
        b->setObjectName(kSwitchNames[i]);
        b->setGeometry(283, switchY[i], 105, 46);
        connect(b, &QPushButton::clicked, this, [this, i] { flip(i); });
    }
    QPushButton* about = link(back, "aboutus", QRect(225, 272, 68, 21), QStringLiteral("关于我们"), "#c68039");
    connect(about, &QPushButton::clicked, this, [this] { switchPage(false); });
    const QString small = "background:transparent;color:#c68039;font-size:12px;";
    text(back, "versionLabel", QRect(144, 300, 54, 15), QStringLiteral("版本号："), small);
    text(back, "version", QRect(206, 300, 54, 15), QStringLiteral("v") + util::build::kVersionName, small);
    text(back, "reversionNumberLabel", QRect(255, 300, 54, 15), QStringLiteral("修订号："), small);
    text(back, "reversionNumber", QRect(317, 300, 81, 16), QString::number(util::build::kVersionCode), small);

    picture(back, "ulkicon", QRect(216, 63, 107, 107), ":/aboutus/images/aboutus/ulkicon.png");
    text(back, "ulkLabel", QRect(135, 170, 271, 20), QStringLiteral("Quillora"),
         "background:transparent;color:#b66c22;font-size:16px;");
    QPushButton* home = link(back, "officialAddr", QRect(195, 242, 61, 20), QStringLiteral("官方地址"), "#ba732a");
    QPushButton* policy = link(back, "policyClause", QRect(280, 242, 61, 20), QStringLiteral("条款政策"), "#bb732b");
    text(back, "copyright", QRect(0, 277, 526, 19), QStringLiteral("Copyright © 2017 Quillora. All Rights Reserved."),
         small);
    text(back, "companyName", QRect(0, 295, 526, 16), QStringLiteral("Korrin"), small);

    connect(home, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(pageHost() + "/")); });
    connect(policy, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(pageHost() + "/userAgreement/agreement.html")); });
    connect(closeButton, &QPushButton::clicked, this, [this] {
        util::config::setting::instance()->save();
        close();
    });
    switchPage(true);
}

QWidget* SettingDialog::find(const char* name) const
{
    return findChild<QWidget*>(QString::fromLatin1(name));
}

QPushButton* SettingDialog::switchButton(int which) const
{
    if (which < 1 || which > 4)
        return nullptr;
    return findChild<QPushButton*>(QString::fromLatin1(kSwitchNames[which]));
}

bool SettingDialog::isOn(int which) const
{
    return which >= 1 && which <= 4 && switchOn[which];
}

void SettingDialog::setSwitchStatus(int which, bool on)
{
    QPushButton* b = switchButton(which);
    if (!b)
        return;
    switchOn[which] = on;
    b->setStyleSheet(on ? "border-image:url(:/setting/images/setting/on.png);"
                        : "border-image:url(:/setting/images/setting/off.png);");
}

void SettingDialog::flip(int which)
{
    util::config::setting* s = util::config::setting::instance();
    switch (which) {
    case 1:
        s->bosskeys = !s->bosskeys;
        setSwitchStatus(1, s->bosskeys);
        emit signals_BossKey(s->bosskeys);
        break;
    case 2:
        s->backgroundvolume = !s->backgroundvolume;
        setSwitchStatus(2, s->backgroundvolume);
        emit signals_BackgroundMusicStatus(s->backgroundvolume);
        break;
    case 3:
        s->operatevolume = !s->operatevolume;
        setSwitchStatus(3, s->operatevolume);
        break;
    case 4: {
        // Every flip shows its notice: a click while the notice of the last
        // flip cannot show again (a double click) is ignored, or the flag
        // would silently flip back under one notice.
        const QString notice = QStringLiteral("缩放设置需要在下次启动后才会生效！");
        if (Toast::repeatsLast(notice))
            break;
        // Zoom is read once at start-up, so it is stored at once.
        s->interfacezoom = !s->interfacezoom;
        s->save();
        setSwitchStatus(4, s->interfacezoom);
        Toast::showToast(this, 1, notice, 3000, nullptr);
        break;
    }
    default:
        break;
    }
}

void SettingDialog::switchPage(bool settingsPage)
{
    onSettingsPage = settingsPage;
    title->setPixmap(QPixmap(settingsPage ? ":/setting/images/setting/title.png" : ":/aboutus/images/aboutus/title.png"));
    for (const char* name : kSettingsOnly)
        if (QWidget* w = find(name))
            w->setVisible(settingsPage);
    for (const char* name : kAboutOnly)
        if (QWidget* w = find(name))
            w->setVisible(!settingsPage);
    if (!settingsPage)
        for (const char* name : {"ulkLabel", "copyright", "companyName"})
            if (auto* l = findChild<QLabel*>(name))
                l->setAlignment(Qt::AlignCenter);
}
