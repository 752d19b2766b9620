// Translucent windows without a compositor: each is cut to what it paints,
// follows the compositor as it stops and starts, and windows that shape
// themselves are left alone.
#include "windows/Compositor.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>

#include "wait_for.h"

#include <gtest/gtest.h>

namespace {

// A clear window with one opaque block and one faint one (under half
// covered: it would show solid black-ish without a compositor).
std::unique_ptr<QDialog> makeWindow()
{
    auto w = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->resize(200, 120);
    auto* solid = new QLabel(w.get());
    solid->setGeometry(20, 30, 60, 40);
    solid->setStyleSheet("background:#c08030;");
    auto* faint = new QLabel(w.get());
    faint->setGeometry(120, 30, 40, 40);
    faint->setStyleSheet("background:rgba(0,0,0,40);");
    return w;
}

class Translucent : public ::testing::Test
{
protected:
    void TearDown() override { Compositor::instance()->setRunning(true); }
};

TEST_F(Translucent, WithoutACompositorTheWindowIsCutToWhatItPaints)
{
    TranslucentFallback::install();
    Compositor::instance()->setRunning(false);
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(waitFor([&] { return !w->mask().isEmpty(); }, 3000));
    EXPECT_EQ(w->mask(), QRegion(20, 30, 60, 40));

    // A part shown later is taken in.
    auto* late = new QLabel(w.get());
    late->setGeometry(100, 90, 30, 20);
    late->setStyleSheet("background:#ffffff;");
    late->show();
    ASSERT_TRUE(waitFor([&] { return w->mask().contains(QPoint(110, 100)); }, 3000));

    // The compositor starts: the whole window blends again.
    Compositor::instance()->setRunning(true);
    ASSERT_TRUE(waitFor([&] { return w->mask().isEmpty(); }, 3000));
    // And stops again.
    Compositor::instance()->setRunning(false);
    ASSERT_TRUE(waitFor([&] { return !w->mask().isEmpty(); }, 3000));
    EXPECT_EQ(w->mask(), QRegion(20, 30, 60, 40) + QRegion(100, 90, 30, 20));
}

TEST_F(Translucent, WindowsThatShapeThemselvesOrAreOpaqueAreLeftAlone)
{
    TranslucentFallback::install();
    Compositor::instance()->setRunning(false);
    auto own = makeWindow();
    own->setProperty(TranslucentFallback::kOwnShape, true);
    auto opaque = std::make_unique<QDialog>();
    opaque->resize(100, 100);
    own->show();
    opaque->show();
    auto control = makeWindow();
    control->show();
    ASSERT_TRUE(waitFor([&] { return !control->mask().isEmpty(); }, 3000));
    EXPECT_TRUE(own->mask().isEmpty());
    EXPECT_TRUE(opaque->mask().isEmpty());
}

} // namespace
