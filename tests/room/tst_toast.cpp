// Short notices: one at a time, no repeat of the same text within 4567 ms,
// sized to the text, centred on the main window, fading out by themselves.
#include "windows/Toast.h"
#include "windows/ULKMovableDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

qint64 fakeNow = 1000000;

class ToastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Toast::setClock([] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(fakeNow)); });
        // Leave the repeat window of earlier tests behind.
        fakeNow += 100000;
        Toast::forgetLast();
    }
    void TearDown() override
    {
        delete Toast::current();
        Toast::setClock(nullptr);
        Toast::setMainWindow(nullptr);
    }
};

TEST_F(ToastTest, SameTextWithinTheGapShowsOneToastAndDoesNotRenewTheGap)
{
    ULKMovableDialog main;
    main.resize(800, 600);
    Toast::setMainWindow(&main);
    const qint64 base = fakeNow;
    Toast::showToast(&main, 1, "hello", 3000, nullptr);
    QPointer<Toast> first = Toast::current();
    ASSERT_TRUE(first);
    struct Step
    {
        qint64 after;  // ms since the first toast
        bool newToast;
    };
    // 4566 is still inside the gap; the renewal is not counted from the
    // ignored call, so 4567 after the first one shows again.
    for (const Step s : {Step{1, false}, Step{4566, false}, Step{4567, true}}) {
        QPointer<Toast> before = Toast::current();
        fakeNow = base + s.after;
        Toast::showToast(&main, 1, "hello", 3000, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(Toast::current() != before.data(), s.newToast) << s.after;
    }
    EXPECT_TRUE(first.isNull()) << "the first toast was replaced and deleted";
}

TEST_F(ToastTest, DifferentTextReplacesAtOnce)
{
    Toast::showToast(nullptr, 1, "one", 3000, nullptr);
    QPointer<Toast> first = Toast::current();
    Toast::showToast(nullptr, 1, "two", 3000, nullptr);
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(Toast::current());
    EXPECT_EQ(Toast::current()->text(), "two");
    // Back to the first text at once: it is not the last one shown, so it shows.
    Toast::showToast(nullptr, 1, "one", 3000, nullptr);
    EXPECT_EQ(Toast::current()->text(), "one");
}

TEST_F(ToastTest, TextToastIsEightyWiderThanItsTextAndFortyHigh)
{
    for (const QString& text : {QStringLiteral("缩放设置需要在下次启动后才会生效！"), QStringLiteral("ab")}) {
        Toast::showToast(nullptr, 1, text, 3000, nullptr);
        Toast* t = Toast::current();
        ASSERT_TRUE(t);
        QLabel* label = t->findChild<QLabel*>();
        ASSERT_TRUE(label);
        const int textWidth = label->fontMetrics().horizontalAdvance(text);
        EXPECT_EQ(label->font().pixelSize(), 14);
        EXPECT_EQ(t->size(), QSize(textWidth + 80, 40));
        EXPECT_EQ(label->parentWidget()->size(), t->size());
        EXPECT_EQ(label->size(), t->size());
        EXPECT_TRUE(t->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(t->testAttribute(Qt::WA_DeleteOnClose));
    }
}

TEST_F(ToastTest, IconToastShowsTheGivenPicture)
{
    QPixmap icon(44, 44);
    icon.fill(Qt::red);
    Toast::showToast(nullptr, 0, "done", 3000, &icon);
    Toast* t = Toast::current();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), QSize(106, 106));
    QLabel* iconLabel = nullptr;
    QLabel* text = nullptr;
    for (QLabel* l : t->findChildren<QLabel*>())
        (l->geometry() == QRect(31, 20, 44, 44) ? iconLabel : text) = l;
    ASSERT_TRUE(iconLabel && text);
    ASSERT_FALSE(iconLabel->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(iconLabel->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(text->geometry(), QRect(0, 73, 106, 14));
    EXPECT_EQ(text->text(), "done");
}

TEST_F(ToastTest, CentredOnTheMainWindowAndFollowsItsMoves)
{
    ULKMovableDialog main;
    main.setGeometry(100, 50, 801, 601);
    main.show();
    Toast::setMainWindow(&main);
    // A toast of a dialog of the main window is still placed on the main window.
    QDialog child(&main);
    Toast::showToast(&child, 0, "x", 3000, nullptr);
    Toast* t = Toast::current();
    ASSERT_TRUE(t);
    auto expected = [&] {
        const QPoint tl = main.mapToGlobal(QPoint(0, 0));
        return QPoint(tl.x() + 801 / 2 - 106 / 2 + 38, tl.y() + 601 / 2 - 106 / 2);
    };
    EXPECT_EQ(t->pos(), expected());
    main.move(300, 200);
    emit main.signalMainWindowMove();
    EXPECT_EQ(t->pos(), expected());
}

// Real time: the toast fades after its time and deletes itself; the real
// steady clock also keeps a repeat out.
TEST(ToastRealTime, FadesOutAndIsGone)
{
    Toast::setClock(nullptr);
    Toast::forgetLast();
    Toast::showToast(nullptr, 1, "fading", 100, nullptr);
    QPointer<Toast> t = Toast::current();
    ASSERT_TRUE(t);
    Toast::showToast(nullptr, 1, "fading", 100, nullptr);
    EXPECT_EQ(Toast::current(), t.data());
    // Seen fading before it goes (the fade takes a second, however late a
    // busy machine looks), then gone.
    ASSERT_TRUE(waitFor([&] { return !t || t->windowOpacity() < 1.0; }, 10000));
    ASSERT_TRUE(t) << "gone without being seen to fade";
    EXPECT_LT(t->windowOpacity(), 1.0);
    ASSERT_TRUE(waitFor([&] { return t.isNull(); }, 10000));
    EXPECT_EQ(Toast::current(), nullptr);
}

} // namespace
