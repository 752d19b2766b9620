/*
 * Declares the system message window and its parts. MessageItem holds one message's display
 * fields, MessageModel keeps a list of them for a list view, MessageDelegate paints each row, and
 * SystemMsgForm gathers the hand-built widgets. SystemMsgDlg can be made only through instance. It
 * owns the model, the delegate and the form, and exposes them and its unread counter through plain
 * accessors.
 */
#pragma once
// The window that lists the signed-in user's system messages, shows one in
// full and remembers which were read; the main window shows the unread count.
#include <QAbstractListModel>
#include <QDialog>
#include <QItemDelegate>
#include <QList>
#include <QString>

class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// One row's data, already formatted: the date is text, not a time value.
struct MessageItem
{
    bool hasRead = false;
    QString senderName;
    QString msgContent;
    QString date; // "yyyy/MM/dd"
};

class MessageModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Custom roles start above Qt::UserRole so they cannot collide with Qt's own roles.
    enum Roles { SenderNameRole = Qt::UserRole + 1, DateRole, ContentRole, HasReadRole };

    explicit MessageModel(QObject* parent = nullptr);
    ~MessageModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void addMessage(const MessageItem& item);
    void clear();
    void setRead(int row, bool read);

private:
    // Heap copies owned by the model and freed in clear and in the destructor.
    QList<MessageItem*> items;
};

class MessageDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The one line a row shows for a text in a given font and width.
    static QString rowText(const QString& text, const QFont& font, int width);
};

// Raw pointers to the widgets setupUi builds; their Qt parents own them, so the struct frees
// nothing. listView is set by the constructor, not by setupUi.
struct SystemMsgForm
{
    QStackedWidget* stackedWidget = nullptr;
    QWidget* page = nullptr;
    QWidget* msgListWgt = nullptr;
    QWidget* page_2 = nullptr;
    QWidget* bgWgt = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QLabel* nicknameLbl = nullptr;
    QWidget* line = nullptr;
    QLabel* contentLbl = nullptr;
    QLabel* dateLbl = nullptr;
    QPushButton* closeBtn = nullptr;
    QPushButton* msgBtn = nullptr;
    QListView* listView = nullptr;
};

class SystemMsgDlg : public QDialog
{
    Q_OBJECT
public:
    static SystemMsgDlg* instance(QWidget* parent = nullptr);
    ~SystemMsgDlg() override;

    int exec() override;
    void loadMessages();
    void markStoredMessageRead(int index);

    MessageModel* model() const { return messageModel; }
    int unread() const { return unreadCount; }
    // Changes the counter only; signal_hasUnreadMsgs is not emitted.
    void addUnread(int n) { unreadCount += n; }
    SystemMsgForm& form() { return ui; }

signals:
    // Carries the unread count after each load and after each first read of a message.
    void signal_hasUnreadMsgs(int count);

public slots:
    void on_closeBtn_clicked();
    void on_msgBtn_clicked();
    void on_msgItem_clicked(const QModelIndex& index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Private, so the dialog is reached only through instance.
    explicit SystemMsgDlg(QWidget* parent);
    void setupUi();

    SystemMsgForm ui;
    MessageModel* messageModel = nullptr;
    MessageDelegate* delegate = nullptr;
    int unreadCount = 0;
};
