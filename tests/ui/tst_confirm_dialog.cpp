/*
 * Drives ConfirmDlg's blocking helpers from GoogleTest by arming a polling timer before each call.
 * The timer finds the dialog once it is the active modal widget, checks its layout and clicks a
 * button, which ends the modal loop so the call returns. whenModal has to be called before the
 * blocking call, because the test body does not run again until that call returns. The tests cover
 * the two-button result, the one-button box, how plain and HTML text are styled, and the heap
 * helpers together with dragging.
 */
#include "ui_test_util.h"
#include "windows/ConfirmDlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `act` on the modal box once it is up.
void whenModal(std::function<void(ConfirmDlg*)> act)
{
    // The timer has no parent and polls every 10 ms until a ConfirmDlg is modal, then removes
    // itself with deleteLater. If no such box ever appears, it keeps polling.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* box = qobject_cast<ConfirmDlg*>(QApplication::activeModalWidget())) {
            // The timer is stopped before act runs, so a box is acted on by one tick only.
            timer->stop();
            timer->deleteLater();
            act(box);
        }
    });
    timer->start(10);
}

TEST(ConfirmDialog, QuestionAnswersWhichButtonWasClicked)
{
    struct Case { bool confirm; bool expected; };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        whenModal([c](ConfirmDlg* box) {
            // The buttons sit around x = 210, half the 420 width. Confirm starts at 43 and cancel
            // at 240, and both start 95 px above the bottom edge, at y = 198.
            EXPECT_EQ(box->size(), QSize(420, 293));
            EXPECT_EQ(box->confirmButton()->geometry(), QRect(210 - 167, 293 - 95, 137, 51));
            EXPECT_EQ(box->cancelButton()->geometry(), QRect(210 + 30, 293 - 95, 137, 51));
            EXPECT_EQ(box->confirmButton()->text(), "去充值");
            QTest::mouseClick(c.confirm ? box->confirmButton() : box->cancelButton(), Qt::LeftButton);
        });
        EXPECT_EQ(ConfirmDlg::question(nullptr, "余额不足，是否立即充值？", "confirmTitle.png", "去充值", "取消"),
                  c.expected);
    }
}

TEST(ConfirmDialog, InformationHasOneButtonAndReturnsFalse)
{
    whenModal([](ConfirmDlg* box) {
        EXPECT_EQ(box->cancelButton(), nullptr);
        // The single button is centred: it starts at 142 and is 137 wide, so its middle is near
        // 210.
        EXPECT_EQ(box->confirmButton()->geometry(), QRect(210 - 68, 293 - 122, 137, 51));
        QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
    });
    // information returns false even though its only button was clicked.
    EXPECT_FALSE(ConfirmDlg::information(nullptr, "知道了吗", "confirmTitle.png", "知道了"));
}

TEST(ConfirmDialog, HtmlTextKeepsTheLabelsOwnLook)
{
    ConfirmDlg plain(nullptr, "confirmTitle.png", 0, 0, "纯文本", "好", "不");
    ConfirmDlg html(nullptr, "confirmTitle.png", 0, 0, "<html><b>粗体</b></html>", "好", "不");
    EXPECT_TRUE(plain.textLabel()->styleSheet().contains("#a56d1c"));
    EXPECT_EQ(plain.textLabel()->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(html.textLabel()->styleSheet().isEmpty());
    EXPECT_NE(html.textLabel()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(plain.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
}

TEST(ConfirmDialog, HeapHelpersAndDragging)
{
    // createQuestion builds the box hidden, and showAndWait runs it modally and returns the
    // clicked answer.
    ConfirmDlg* box = ConfirmDlg::createQuestion(nullptr, "问", "confirmTitle.png", "是", "否");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isVisible());
    whenModal([](ConfirmDlg* b) { QTest::mouseClick(b->confirmButton(), Qt::LeftButton); });
    EXPECT_TRUE(ConfirmDlg::showAndWait(box));

    box->show();
    box->move(100, 100);
    const QPoint start = box->pos();
    // The press at (200, 30) and the move to (230, 50), with the left button held, should move the
    // window by (30, 20).
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(200, 30));
    QMouseEvent move(QEvent::MouseMove, QPointF(230, 50), box->mapToGlobal(QPoint(230, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(230, 50));
    EXPECT_EQ(box->pos(), start + QPoint(30, 20));
    ConfirmDlg::destroy(box);
    // destroy is also called with null.
    ConfirmDlg::destroy(nullptr);
}

} // namespace
