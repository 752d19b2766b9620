// The user card: own card against another user's, the gender mark, the
// nickname that is elided at 80 px, and what its buttons send.
#include "api/current_user.h"
#include "resources/morvik_resources.h"
#include "windows/UserCard.h"
#include "windows/PlainText.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a viewer with the uid as a decimal string and spoils fixed at 17, which the spoils button
// later shows as "17".
SpectatorInfo viewer(int uid, const QString& nickname, int gender = 1)
{
    SpectatorInfo info;
    info.uid = std::to_string(uid);
    info.nickname = nickname.toStdString();
    info.gender = gender;
    info.spoils = 17;
    return info;
}

// Sets the uid of the signed-in user. A card whose uid equals it is the own card. Tests that sign
// in as someone end with signIn(0).
void signIn(int uid)
{
    morvik_init_resources();
    web::korrin::model::user me;
    me.uid = uid;
    web::korrin::api::current_user::set(me);
}

TEST(UserCard, NicknameIsShownWholeUnderEightyPixelsElseElided)
{
    signIn(0);
    const QStringList names = {"阿狸", "Bob", "一个名字非常非常长的玩家昵称", "abcdefghijklmnopqrstuvwxyz"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        UserCard card;
        card.setUserInfo(viewer(20001, name));
        auto* label = card.findChild<QLabel*>("nickname1");
        // Applies the style sheet's font before measuring, so the metrics below use the font the
        // label really draws with.
        label->ensurePolished();
        const QFontMetrics metrics(label->font());
        // The switch point is 80 px: at 80 or wider the name is cut with a trailing ellipsis
        // (U+2026) and fits in 80 px. The tooltip and nickname() keep the whole name either way.
        const bool wide = metrics.horizontalAdvance(name) >= 80;
        EXPECT_EQ(shownToolTip(label->toolTip()), name);
        EXPECT_EQ(card.nickname(), name);
        if (wide) {
            EXPECT_NE(label->text(), name);
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
            EXPECT_LE(metrics.horizontalAdvance(label->text()), 80);
        } else {
            EXPECT_EQ(label->text(), name);
        }
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    }
}

TEST(UserCard, GenderOneIsMaleEverythingElseFemale)
{
    signIn(0);
    const QImage male = QPixmap(":/usercard/images/usercard/gender_male.png").toImage();
    const QImage female = QPixmap(":/usercard/images/usercard/gender_female.png").toImage();
    // The two pictures must differ, or the male and female checks below could not tell them apart.
    ASSERT_NE(male, female);
    struct Case { int gender; bool isMale; };
    // Only gender 1 gives the male mark; 2, 0 and -1 all give the female one.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.gender);
        UserCard card;
        card.setUserInfo(viewer(20001, "x", c.gender));
        const QImage shown = card.findChild<QLabel*>("gender")->pixmap(Qt::ReturnByValue).toImage();
        EXPECT_EQ(shown, c.isMale ? male : female);
    }
}

TEST(UserCard, OwnCardIsShorterAndHasNoPrivateLetter)
{
    signIn(10001);
    UserCard own;
    own.setUserInfo(viewer(10001, "me"));
    own.show();
    UserCard other;
    other.setUserInfo(viewer(20002, "you"));
    other.show();
    EXPECT_EQ(own.size(), QSize(350, 222));
    // The own card is 222 px high and another's 273 px. The 51 px difference is the row with the
    // private letter button, the line and the middle background, which the own card hides.
    EXPECT_EQ(other.size(), QSize(350, 273));
    EXPECT_EQ(other.height() - own.height(), 51);
    for (const char* name : {"privateLetterBtn", "horizontalLine", "midBackground", "vline"}) {
        EXPECT_FALSE(own.findChild<QWidget*>(name)->isVisible()) << name;
        EXPECT_TRUE(other.findChild<QWidget*>(name)->isVisible()) << name;
    }
    // The report button stays hidden even on another user's card.
    EXPECT_FALSE(other.findChild<QWidget*>("reportBtn")->isVisible());
    EXPECT_EQ(own.uid(), 10001);
    EXPECT_EQ(other.findChild<QPushButton*>("spoilsNum")->text(), "17");
    signIn(0);
}

// The parts sit where the card's picture has room for them, and both cards
// are painted: the portrait inside its ring, the @TA row inside the card,
// the card's frame closed at the bottom, no clear hole in the own card.
TEST(UserCard, PartsSitOnThePaintedCard)
{
    signIn(10001);
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "own card" : "other card");
        UserCard card;
        // Signed in as 10001, so the first pass makes the own card and the second another's.
        card.setUserInfo(viewer(own ? 10001 : 20002, "me"));
        card.show();
        auto at = [&card](const char* name) {
            QWidget* w = card.findChild<QWidget*>(name);
            // Maps the child's top-left into card coordinates, so nested widgets compare as placed
            // on the card.
            return QRect(w->mapTo(&card, QPoint(0, 0)), w->size());
        };
        EXPECT_EQ(at("icon"), QRect(145, 49, 62, 62));
        EXPECT_EQ(at("nickname1"), QRect(121, 118, 92, 22));
        EXPECT_EQ(at("spoilsNum"), QRect(155, 179, 42, 16));
        if (!own) {
            // These buttons start at y 222, the own card's height, so they sit in the strip only
            // the other card has.
            EXPECT_EQ(at("atLetterBtn"), QRect(60, 222, 66, 23));
            EXPECT_EQ(at("privateLetterBtn"), QRect(223, 222, 62, 26));
            EXPECT_TRUE(card.rect().contains(at("privateLetterBtn")));
        }
        const QImage shot = card.grab().toImage();
        // The ring around the portrait: just above the portrait, gold.
        const QColor ring = shot.pixelColor(176, 46);
        // (176, 46) lies 3 px above the portrait's top edge at y 49 and inside its x range of 145
        // to 207. Gold there means red above 150 and blue below 150.
        EXPECT_GT(ring.red(), 150) << ring.name().toStdString();
        EXPECT_LT(ring.blue(), 150) << ring.name().toStdString();
        // Cream behind the nickname and the spoils.
        for (const QPoint& p : {QPoint(30, 130), QPoint(300, 130)}) {
            // Points at x 30 and 300 on row 130 lie left and right of the nickname's box (x 121 to
            // 213). They must be opaque and light.
            const QColor c = shot.pixelColor(p);
            EXPECT_EQ(c.alpha(), 255) << p.x() << "," << p.y();
            EXPECT_GT(c.lightness(), 200) << p.x() << "," << p.y();
        }
        // The dark frame closes the card at its bottom edge.
        const QColor bottom = shot.pixelColor(175, card.height() - 4);
        // Four pixels above the bottom edge the card is opaque and dark for both heights.
        EXPECT_EQ(bottom.alpha(), 255);
        EXPECT_LT(bottom.lightness(), 120) << bottom.name().toStdString();
    }
    signIn(0);
}

TEST(UserCard, PortraitIsTheGivenOneOnlyWhenValid)
{
    signIn(0);
    QPixmap face(62, 62);
    face.fill(Qt::green);
    for (bool valid : {true, false}) {
        SpectatorInfo info = viewer(20001, "x");
        info.portrait = QIcon(face);
        // The icon is the given green picture only when portraitValid is true. Either way it is 62
        // by 62, so only the centre pixel tells them apart.
        info.portraitValid = valid;
        UserCard card;
        card.setUserInfo(info);
        const QImage shown = card.findChild<QLabel*>("icon")->pixmap(Qt::ReturnByValue).toImage();
        EXPECT_EQ(shown.size(), QSize(62, 62));
        EXPECT_EQ(QColor(shown.pixel(31, 31)) == QColor(Qt::green), valid) << valid;
    }
}

TEST(UserCard, ButtonsCloseTheCardAndSayWhatWasAsked)
{
    signIn(0);
    struct Case { const char* button; int letters; int ats; int spoils; };
    // Every button hides the card. Both spoils buttons send the spoils signal, and close sends
    // nothing.
    const Case cases[] = {{"privateLetterBtn", 1, 0, 0}, {"atLetterBtn", 0, 1, 0}, {"spoilsNum", 0, 0, 1},
                          {"spoilshowbtn", 0, 0, 1}, {"close", 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        UserCard card;
        card.setUserInfo(viewer(20007, "小野猫"));
        card.show();
        QSignalSpy letter(&card, &UserCard::signals_privateLetterBtn);
        QSignalSpy at(&card, &UserCard::signals_atLetterBtnBtn);
        QSignalSpy spoils(&card, &UserCard::signals_spoilsshow);
        QTest::mouseClick(card.findChild<QPushButton*>(c.button), Qt::LeftButton);
        EXPECT_FALSE(card.isVisible());
        EXPECT_EQ(letter.size(), c.letters);
        EXPECT_EQ(at.size(), c.ats);
        EXPECT_EQ(spoils.size(), c.spoils);
        if (c.ats) {
            EXPECT_EQ(at.at(0).at(0).toString(), QStringLiteral("小野猫"));
        }
        if (c.spoils) {
            // The spoils signal carries the uid as an int (20007) and then the nickname. The @
            // signal carries the nickname alone.
            EXPECT_EQ(spoils.at(0).at(0).toInt(), 20007);
            EXPECT_EQ(spoils.at(0).at(1).toString(), QStringLiteral("小野猫"));
        }
    }
}

} // namespace
