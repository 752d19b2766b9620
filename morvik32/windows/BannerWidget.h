#pragma once
// The strip of promotional pictures in the main window: the pages slide
// every two seconds unless the mouse rests on them, one round button per
// banner jumps to it, and a click opens the banner's link.
#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QVariantAnimation;
class QTimer;

class BannerStackedWidget : public QStackedWidget
{
    Q_OBJECT
public:
    explicit BannerStackedWidget(QWidget* parent = nullptr);

    bool isAnimating() const { return animating; }
    int slideDuration() const { return duration; }
    // Pages rendered into pictures so far: those of a slide that are not
    // one opaque picture already.
    int pageRenders() const { return renders; }

public slots:
    void valueChanged_slot(QVariant value);
    void animationFinished();
    void next();
    void forward();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void slide(int target, int dir, int from, int to);
    QPixmap picture(QWidget* page, bool opaque);

    QVariantAnimation* animation = nullptr;
    int duration = 300;
    bool animating = false;
    QVariant value;
    int pageCount = 0;
    int nextIndex = 0;
    int direction = 0;
    // The two pages of the running slide, as pictures taken when it starts.
    QPixmap leftPicture;
    QPixmap rightPicture;
    int renders = 0;
};

// One round indicator button. Each frame of a slide passes under the
// buttons and repaints them: their style-sheet look is drawn once per style,
// size and state and kept as a picture.
class BannerDot : public QPushButton
{
public:
    using QPushButton::QPushButton;
    // Looks drawn through the style so far.
    int looksDrawn() const { return drawn; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the look depends on, without asking the style.
    int stateKey() const;
    QPixmap look;
    QString lookSheet;
    int lookState = -1;
    int drawn = 0;
};

class BannerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BannerWidget(QWidget* parent = nullptr);
    ~BannerWidget() override;

    BannerStackedWidget* pages() const { return container; }
    const std::vector<std::pair<std::string, std::string>>& entries() const { return banners; }
    QTimer* autoplayTimer() const { return autoplay; }
    // Autoplay period (2000 ms; tests shorten it before the list arrives).
    void setAutoplayInterval(int ms) { autoplayMs = ms; }
    // The page the indicator buttons are heading for, or -1.
    int slideTarget() const { return target; }
    // Banners of one list that are shown; the rest are left out (logged).
    static constexpr int kMaxBanners = 20;

    // Opens links; tests put their own in (empty: the desktop's browser).
    static std::function<bool(const std::string&)> opener;
    // The address a click on the current page opens, as the service sent
    // it, or empty for none.
    std::string currentLink() const;

signals:
    // A banner's picture, decoded and scaled off the GUI thread.
    void signal_additem(int index, QImage picture);
    void signal_finishedInitBannerList();
    void signal_initDefaultBanner();

public slots:
    void playBanner();
    void setSelectBtnStatus(int index);
    void addBannerItem(int index, QImage picture);
    void on_seleteBtnClicked();
    void initStackedWgt();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Autoplay runs only while the banner can be seen: shown, in a window
    // that is neither hidden nor minimised.
    void updateAutoplay();
    void requestList(bool fallback);
    void initDefaultBanner();
    void stepTowardsTarget();

    BannerStackedWidget* container = nullptr;
    std::vector<std::pair<std::string, std::string>> banners;
    bool mouseOver = false;
    bool pressed = false;
    QTimer* autoplay = nullptr;
    int autoplayMs = 2000;
    int target = -1;
    QWidget* watchedWindow = nullptr;
    // Set when the widget goes: picture fetches still queued are not sent.
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
};
