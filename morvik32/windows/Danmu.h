#pragma once
// Bullet comments flying right to left over the video. Every comment is a
// label that moves itself along one of a fixed set of lanes and deletes
// itself at the end; the lanes and the look are shared by all of them.
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QSize>
#include <QVector>

#include <functional>

class QPropertyAnimation;
class QTimer;

class DanmuSetting
{
public:
    explicit DanmuSetting(const QSize& area);

    // Picks a lane and books it for the time the text needs to travel its
    // own width; the comment's top.
    int place(const QString& text);
    int chooseLane();

    QFont font;
    QColor color{252, 234, 148, 255};
    float opacity = 1.0f;
    int duration = 5000;
    int laneHeight = 40;
    QSize areaSize;
    int msPerPixel = 0;
    QVector<qint64> laneBusyUntil;

    // Milliseconds since 1970 and the random lane start; tests put their own in.
    static std::function<qint64()> clock;
    static std::function<int()> random;
};

class Danmu : public QLabel
{
public:
    Danmu(QWidget* parent, const QString& text);

    // Made once, for the first layer size given; later calls change nothing.
    static void initSetting(const QSize& area);
    static DanmuSetting* setting();

    QPropertyAnimation* flight() const { return animation; }

private:
    QPropertyAnimation* animation = nullptr;
};

class DanmuView : public QDialog
{
    Q_OBJECT
public:
    explicit DanmuView(QWidget* parent);

    void setNetworkStatus(int status);
    void setOnlineCount(int count);
    QRect changeViewButtonRect() const;
    QRect onlineCountRect() const;
    void showNetworkTip();

    QWidget* danmuLayer() const { return layer; }
    QLabel* onlineCountLabel() const { return countLabel; }
    QLabel* networkIcon() const { return statusIcon; }
    QLabel* networkTip() const { return tipLabel; }
    QLabel* changeViewLabel() const { return changeView; }
    bool tipOnScreen() const { return tipShown; }
    // How long the network tip stays (2000 ms; tests shorten it).
    void setTipDuration(int ms) { tipMs = ms; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* layer = nullptr;
    QLabel* countLabel = nullptr;
    QLabel* changeView = nullptr;
    QLabel* statusIcon = nullptr;
    QLabel* tipLabel = nullptr;
    QWidget* mainWindow = nullptr;
    bool tipShown = false;
    int tipMs = 2000;
};
