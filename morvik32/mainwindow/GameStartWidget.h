#pragma once
// The bar under the video while the user is not playing: the start button
// with the price of one game, the bullet-comment input with its send
// button, the hot-word menu and the share button.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;

class GameStartWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GameStartWidget(QWidget* parent = nullptr);
    ~GameStartWidget() override;

    void setRoom(int roomId, int price);
    void setMachineFree(bool free);
    void atUser(const QString& nickname);
    void startGame();
    void onStartReply(int code);
    void sendDanmaku();
    void requestHotwords();
    void showHotwordMenu();
    void sendHotword(QAction* action);
    // Shows the price again (after the coin balance changed).
    void refreshPrice() { setRoom(room, price); }

    // The main window's log-in check (it opens the log-in page itself when
    // it fails) and the bullet-comment sender; both replaceable by tests.
    void setLoginCheck(std::function<bool()> check) { loginCheck = std::move(check); }
    void setSender(std::function<void(const QString&)> sender) { send = std::move(sender); }

    int roomId() const { return room; }
    bool isMachineFree() const { return machineFree; }
    const std::vector<std::string>& hotwords() const { return words; }
    QMenu* hotwordMenu() const { return menu; }
    QLineEdit* input() const { return edit; }
    QLabel* startLabel() const { return start; }
    QLabel* priceLabel() const { return priceText; }
    QLabel* priceIcon() const { return icon; }
    QPushButton* sendButton() const { return sendBtn; }
    QPushButton* shareButton() const { return shareBtn; }
    QPushButton* hotwordButton() const { return hotBtn; }

signals:
    void signal_sendDanmaku(QString text);
    void signal_initHotwordFinished(bool ok);
    void signal_sharebtnclicked();
    // The main window's coin refresh and recharge prompt.
    void signal_requestRich();
    void signal_rechargePrompt(bool keepPlace);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void fillHotwordMenu(bool ok);

private:
    bool loggedIn() const;
    QString ownLine(const QString& text) const;

    QPushButton* hotBtn = nullptr;
    QPushButton* shareBtn = nullptr;
    QLineEdit* edit = nullptr;
    QPushButton* sendBtn = nullptr;
    QLabel* priceText = nullptr;
    QLabel* start = nullptr;
    QLabel* icon = nullptr;
    QWidget* background = nullptr;
    QMenu* menu = nullptr;
    int room = 0;
    int price = 0;
    std::vector<std::string> words;
    bool machineFree = false;
    std::function<bool()> loginCheck;
    std::function<void(const QString&)> send;
};
