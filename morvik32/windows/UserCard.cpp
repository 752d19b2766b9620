/*
 * Builds a frameless, translucent viewer card from child widgets placed at fixed coordinates, each
 * given an object name. setUserInfo later finds those same widgets by name through part() and
 * findChild, so the names passed to label() and button() are what ties the two methods together.
 * setUserInfo stores the uid and nickname and switches between the layout for the current user and
 * the one for anyone else. It then sizes the background to the card and fills in the portrait,
 * gender, spoils count and nickname. Every action button closes the card first and then emits a
 * signal built from the stored values, which hold zero and an empty name until setUserInfo has
 * run.
 */
#include "UserCard.h"

#include "PlainText.h"
#include "api/current_user.h"

#include <QLabel>
#include <QPushButton>

namespace {

// The object name is the only handle setUserInfo has on the label, so renaming it here means
// renaming every lookup too.
QLabel* label(QWidget* parent, const char* name, const QRect& g)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(g);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QRect& g, const QString& text, const QString& style)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(g);
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

UserCard::UserCard(QWidget* parent) : QDialog(parent)
{
    setObjectName("UserCardDlg");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(391, 316);

    // The card's background; every other part is placed in the dialog's own
    // coordinates above it (inside it they would all sit 30 px low).
    auto* back = new QWidget(this);
    back->setObjectName("widget");
    back->setGeometry(0, 30, 350, 273);
    const QString text = "background:transparent;border:none;color:#a56d1c;font-size:13px;";
    // Hidden at once; nothing in this file shows it again.
    QPushButton* report = button(this, "reportBtn", QRect(35, 28, 28, 15), QStringLiteral("举报"), text);
    report->hide();
    QPushButton* at = button(this, "atLetterBtn", QRect(60, 222, 66, 23), QStringLiteral("@TA"), text);
    QPushButton* letter = button(this, "privateLetterBtn", QRect(223, 222, 62, 26), QStringLiteral("私信"), text);
    label(this, "lineLeftLabel", QRect(73, 187, 81, 1))->setStyleSheet("background:#dddddd;");
    label(this, "lineRightLabel", QRect(198, 187, 82, 1))->setStyleSheet("background:#dddddd;");
    label(this, "horizontalLine", QRect(19, 210, 316, 1))->setStyleSheet("background:#dddddd;");
    label(this, "midBackground", QRect(19, 147, 316, 63));
    QLabel* spoils = label(this, "spoilsLabel", QRect(154, 158, 45, 16));
    spoils->setText(QStringLiteral("战利品"));
    spoils->setStyleSheet("background:transparent;color:#a56d1c;font-size:11px;");
    label(this, "icon", QRect(145, 49, 62, 62));
    QLabel* gender = label(this, "gender", QRect(218, 122, 16, 16));
    gender->setScaledContents(true);
    QLabel* name = label(this, "nickname1", QRect(121, 118, 92, 22));
    name->setStyleSheet("background:transparent;color:#5b3a12;font-size:14px;");
    label(this, "vline", QRect(175, 224, 1, 24))->setStyleSheet("background:#dddddd;");
    // Starts without text; setUserInfo writes the spoils number into it.
    QPushButton* count = button(this, "spoilsNum", QRect(155, 179, 42, 16), QString(), text);
    // Over the spoils area, above the count, so a click anywhere there works.
    QPushButton* spoilsArea =
        button(this, "spoilshowbtn", QRect(90, 145, 181, 65), QString(), "background:transparent;border:none;");
    QPushButton* closeButton = button(this, "close", QRect(314, 23, 42, 42), QString(),
                                      "border-image:url(:/usercard/images/usercard/close.png);");

    // Closes before emitting, so the card is already gone when receivers react; uid and nickname
    // are read at click time, not when the lambda is made.
    auto showSpoils = [this] {
        close();
        emit signals_spoilsshow(shownUid, shownNickname);
    };
    connect(count, &QPushButton::clicked, this, showSpoils);
    connect(spoilsArea, &QPushButton::clicked, this, showSpoils);
    connect(at, &QPushButton::clicked, this, &UserCard::on_atLetterBtn_clicked);
    connect(letter, &QPushButton::clicked, this, &UserCard::on_privateLetterBtn_clicked);
    // Only closes; unlike the other buttons it emits nothing.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

// findChild returns null when no descendant carries the name, so every name used in setUserInfo
// must match one given in the constructor.
QWidget* UserCard::part(const char* name) const
{
    return findChild<QWidget*>(QString::fromLatin1(name));
}

void UserCard::setUserInfo(const SpectatorInfo& info)
{
    // toInt yields 0 for text that is not a whole number, so "abc" is treated as uid 0.
    shownUid = QString::fromStdString(info.uid).toInt();
    const bool own = shownUid == web::korrin::api::current_user::get().uid;
    // The parts that belong only to another user's card; they are hidden for the user's own card
    // and shown again otherwise, so a reused card is correct either way.
    const char* const othersOnly[] = {"privateLetterBtn", "horizontalLine", "midBackground", "vline"};
    if (own) {
        setFixedSize(350, 222);
        for (const char* n : othersOnly)
            part(n)->hide();
        part("midBackground")->setStyleSheet("border-image:url(:/usercard/images/usercard/midbackground2.png);");
    } else {
        setFixedSize(350, 273);
        part("midBackground")->setStyleSheet("border-image:url(:/usercard/images/usercard/midbackground.png);");
        for (const char* n : othersOnly)
            part(n)->show();
    }
    // Both cards are painted by the background widget (a window brush
    // paints nothing on a translucent dialog). It ends with the card, and
    // the picture keeps its header (the portrait's ring) and its bottom
    // edge unscaled, so the frame closes at either height.
    part("widget")->setGeometry(0, 30, 350, height() - 30);
    // The 100 px top slice and the 24 px side and bottom slices are drawn unscaled, and only the
    // middle stretches. At height 222 the widget is 192 px tall, leaving 68 px of stretch; at 273
    // it is 243 px tall, leaving 119 px.
    part("widget")->setStyleSheet("#widget{background:transparent;\n"
                                  "border-image:url(:/usercard/images/usercard/background.png) 100 24 24 24 "
                                  "stretch stretch;\nborder-width:100px 24px 24px 24px;\n}");
    // Keeps the background beneath every sibling, so it never covers the labels and buttons.
    part("widget")->lower();

    auto* icon = findChild<QLabel*>("icon");
    // Both branches give 62×62, the label's own size; the default picture is scaled without
    // keeping its aspect ratio.
    icon->setPixmap(info.portraitValid ? info.portrait.pixmap(62, 62)
                                       : QPixmap(":/mw/images/mw/defaultmaxportrait.png")
                                             .scaled(62, 62, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Only gender 1 selects the male picture; any other value, 0 included, selects the female one.
    findChild<QLabel*>("gender")->setPixmap(QPixmap(info.gender == 1 ? ":/usercard/images/usercard/gender_male.png"
                                                                     : ":/usercard/images/usercard/gender_female.png"));
    findChild<QPushButton*>("spoilsNum")->setText(QString::number(info.spoils));

    shownNickname = QString::fromStdString(info.nickname);
    auto* name = findChild<QLabel*>("nickname1");
    name->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Plain text, so a nickname containing markup is shown literally.
    name->setTextFormat(Qt::PlainText);
    name->setToolTip(plainToolTip(shownNickname));
    // Applies the style sheet's 14px font first; without this, the metrics below would measure
    // with the default font.
    name->ensurePolished();
    const QFontMetrics metrics(name->font());
    // Names 80 px or wider are cut to fit 80 px with a trailing ellipsis, inside the 92 px label.
    // One measuring 120 px shows its start plus "…", while one measuring 79 px shows whole.
    if (metrics.horizontalAdvance(shownNickname) >= 80)
        name->setText(metrics.elidedText(shownNickname, Qt::ElideRight, 80));
    else
        name->setText(shownNickname);
}

void UserCard::on_atLetterBtn_clicked()
{
    close();
    emit signals_atLetterBtnBtn(shownNickname);
}

// Carries no arguments; a receiver that needs the user can read uid() and nickname().
void UserCard::on_privateLetterBtn_clicked()
{
    close();
    emit signals_privateLetterBtn();
}
