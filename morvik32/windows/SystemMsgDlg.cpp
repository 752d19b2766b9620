/*
 * Builds and runs the system message window. It is a stacked widget: the first page is a list view
 * over MessageModel, painted row by row by MessageDelegate, and the second page shows one message
 * in full. Each exec rebuilds the model through loadMessages from the array that MessageDataFile
 * stores, so row i always comes from element i, and reports the unread count through
 * signal_hasUnreadMsgs. Clicking a row copies its fields to the detail page and marks it read in
 * the model. If it was unread, it is also marked read in the stored array and the count drops. The
 * store's set-aside callback queues a reload so rows and stored elements stay matched.
 */
#include "SystemMsgDlg.h"

#include "foundation/session.h"
#include "mainwindow/MessageDataFile.h"

#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOption>

// ---- MessageModel ----

MessageModel::MessageModel(QObject* parent) : QAbstractListModel(parent) {}

// The model owns every item through its raw pointer; clear and the destructor are the two places
// they are freed.
MessageModel::~MessageModel()
{
    qDeleteAll(items);
}

// A flat list: only the invisible root has rows, so any valid parent reports none.
int MessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : items.size();
}

// Out-of-range rows give an empty QVariant; each custom role maps to one MessageItem field, and
// every row asks for the same fixed 440 by 80 size.
QVariant MessageModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= items.size())
        return QVariant();
    const MessageItem* item = items.at(index.row());
    switch (role) {
    case SenderNameRole:
        return item->senderName;
    case DateRole:
        return item->date;
    case ContentRole:
        return item->msgContent;
    case HasReadRole:
        return item->hasRead;
    case Qt::SizeHintRole:
        return QSize(440, 80);
    default:
        return QVariant();
    }
}

// Names for the four custom roles only; the size hint role is not listed.
QHash<int, QByteArray> MessageModel::roleNames() const
{
    return {{SenderNameRole, "SenderNameRole"},
            {DateRole, "DateRole"},
            {ContentRole, "ContentRole"},
            {HasReadRole, "HasReadRole"}};
}

// Appends a heap copy of the item as the new last row, announced to views between the begin and
// end calls.
void MessageModel::addMessage(const MessageItem& item)
{
    beginInsertRows(QModelIndex(), items.size(), items.size());
    items.append(new MessageItem(item));
    endInsertRows();
}

void MessageModel::clear()
{
    // With no rows there is nothing to announce, and a removal range of 0 to -1 would not be a
    // valid range.
    if (items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, items.size() - 1);
    qDeleteAll(items);
    items.clear();
    endRemoveRows();
}

// Out-of-range rows are ignored. The whole model is reset rather than one row reported as changed,
// so views rebuild every row and any index taken before the call becomes invalid;
// on_msgItem_clicked reads its data first for this reason.
void MessageModel::setRead(int row, bool read)
{
    if (row < 0 || row >= items.size())
        return;
    beginResetModel();
    items[row]->hasRead = read;
    endResetModel();
}

// ---- MessageDelegate ----

namespace {

// A row shows one line: line breaks and other control characters become
// blanks, and what does not fit ends in an ellipsis instead of wrapping
// into a clipped second line.
QString oneLine(const QString& text, const QFont& font, int width)
{
    QString line = text;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    // simplified trims the ends and folds runs of blanks into one, so "a\n\nb" becomes "a b"
    // before it is cut to the given width in pixels of the given font.
    return QFontMetrics(font).elidedText(line.simplified(), Qt::ElideRight, width);
}

// Drawing with this option keeps text on one line even when the rectangle is too narrow for it.
QTextOption noWrap()
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    return option;
}

// The list's vertical scroll bar, used by the detail page too.
const char* const kVerticalScrollBarStyle =
    "QScrollBar:vertical{padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;border:0px;"
    "margin-top:19px;margin-bottom:24px;width:8px;}QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{"
    "border:none;color:none;background: none;}QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{"
    "background:#edda9b;border-radius:3px;}QScrollBar::handle:vertical{background:#9f7345;border-radius:3px;"
    "width:6px}";

} // namespace

// Exposes the same shortening the delegate paints with, so callers can get the exact text a row
// shows.
QString MessageDelegate::rowText(const QString& text, const QFont& font, int width)
{
    return oneLine(text, font, width);
}

// Row layout in pixels from the row's top-left corner: a separator along the bottom from x 49, the
// sender at y 19 in 16 px type cut to 300 px, the content at y 44 in 14 px cut to 373 px, the date
// at x 360, and for unread rows a 6 px dot at (36, 36), left of the text column. save and restore
// keep these pen, brush and font changes out of the view's own painting.
void MessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect r = option.rect;
    const int x = r.x();
    const int y = r.y();
    const int w = r.width();
    const int h = r.height();
    painter->save();
    painter->setPen(QColor(240, 240, 240, 255));
    painter->drawLine(x + 49, y + h - 1, x + w, y + h - 1);
    QFont font(QStringLiteral("Microsoft YaHei"));
    painter->setPen(QColor(68, 68, 68, 180));
    font.setPixelSize(16);
    painter->setFont(font);
    painter->drawText(QRect(x + 49, y + 19, 300, 20),
                      oneLine(index.data(MessageModel::SenderNameRole).toString(), font, 300), noWrap());
    font.setPixelSize(14);
    painter->setFont(font);
    painter->drawText(QRect(x + 49, y + 44, 373, 20),
                      oneLine(index.data(MessageModel::ContentRole).toString(), font, 373), noWrap());
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(QColor(157, 111, 46, 180));
    // The date is not shortened; it is the fixed yyyy/MM/dd text made by loadMessages.
    painter->drawText(QRect(x + 360, y + 22, 80, 20), index.data(MessageModel::DateRole).toString(), QTextOption());
    if (!index.data(MessageModel::HasReadRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(191, 116, 55, 255));
        painter->drawEllipse(x + 36, y + 36, 6, 6);
    }
    painter->restore();
}

// ---- SystemMsgDlg ----

namespace {
// Guarded pointer: it turns null when the dialog is destroyed, and instance then builds a new one.
QPointer<SystemMsgDlg> g_instance;
}

// Returns the one live dialog; parent is used only when a new one has to be built.
SystemMsgDlg* SystemMsgDlg::instance(QWidget* parent)
{
    if (!g_instance)
        g_instance = new SystemMsgDlg(parent);
    return g_instance;
}

SystemMsgDlg::SystemMsgDlg(QWidget* parent) : QDialog(parent)
{
    // The widgets must exist first, because the list view below is placed inside ui.msgListWgt.
    setupUi();
    messageModel = new MessageModel(this);
    delegate = new MessageDelegate(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // The view is made here rather than in setupUi and given the container's size once; no layout
    // manages it, so it does not follow later resizes of the container.
    QListView* view = new QListView(ui.msgListWgt);
    ui.listView = view;
    view->resize(ui.msgListWgt->size());
    view->setItemDelegate(delegate);
    // No focus and no editing: a row is only a click target that opens the detail page.
    view->setFocusPolicy(Qt::NoFocus);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setStyleSheet(QStringLiteral("QListView{border:0px;}"));
    view->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal{padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;border:0px;"
        "margin-left:0px;width:0px;height:0px;}"));
    view->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kVerticalScrollBarStyle));
    // The detail page wraps its text: it scrolls down only, with the list's bar.
    ui.scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.scrollArea->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kVerticalScrollBarStyle));
    connect(view, &QListView::clicked, this, &SystemMsgDlg::on_msgItem_clicked);
    view->setModel(messageModel);
    // Start on the list page; page 1 is the detail view.
    ui.stackedWidget->setCurrentIndex(0);
    // Rows and stored elements are matched by index: once the store has set
    // a damaged file aside, the list is built again from what is stored.
    MessageDataFile::instance()->setOnSetAside([self = QPointer<SystemMsgDlg>(this)] {
        // The queued call runs after the store's callback has returned, and the QPointer check
        // skips it if the dialog is gone by then.
        if (self)
            QMetaObject::invokeMethod(self, &SystemMsgDlg::loadMessages, Qt::QueuedConnection);
    });
}

SystemMsgDlg::~SystemMsgDlg()
{
    qDebug() << "System Dialog Destructor!";
}

// Builds every widget by hand at fixed coordinates; the dialog is 644 by 446, and its background
// comes from the style sheet that paintEvent draws.
void SystemMsgDlg::setupUi()
{
    setObjectName(QStringLiteral("SystemMsgDlg"));
    resize(644, 446);
    setStyleSheet(QStringLiteral("QWidget#SystemMsgDlg{border-image:url(:/systemMsg/images/systemmsg/background.png);}"));
    setWindowTitle(QStringLiteral("Dialog"));

    ui.stackedWidget = new QStackedWidget(this);
    ui.stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    ui.stackedWidget->setGeometry(143, 83, 480, 344);
    ui.stackedWidget->setStyleSheet(QStringLiteral(
        "QWidget#stackedWidget{\nbackground:transparent;\nborder-image:url(:/systemMsg/images/systemmsg/ls_bg.png);\n}"));

    // Page 0 holds only the container that the constructor fills with the list view.
    ui.page = new QWidget();
    ui.page->setObjectName(QStringLiteral("page"));
    ui.msgListWgt = new QWidget(ui.page);
    ui.msgListWgt->setObjectName(QStringLiteral("msgListWgt"));
    ui.msgListWgt->setGeometry(0, 15, 465, 313);
    ui.msgListWgt->setStyleSheet(QStringLiteral("background:transparent;"));
    ui.stackedWidget->addWidget(ui.page);

    // Page 1 is the detail view: name, rule, message text and date inside a scroll area whose
    // contents are made taller per message in on_msgItem_clicked.
    ui.page_2 = new QWidget();
    ui.page_2->setObjectName(QStringLiteral("page_2"));
    ui.bgWgt = new QWidget(ui.page_2);
    ui.bgWgt->setObjectName(QStringLiteral("bgWgt"));
    ui.bgWgt->setGeometry(15, 15, 450, 314);
    ui.bgWgt->setStyleSheet(QStringLiteral("background:transparent;"));
    ui.scrollArea = new QScrollArea(ui.bgWgt);
    ui.scrollArea->setObjectName(QStringLiteral("scrollArea"));
    ui.scrollArea->setGeometry(0, 0, 450, 300);
    ui.scrollArea->setStyleSheet(QStringLiteral("border:none;"));
    // widgetResizable lets the contents follow the area's size, while the minimum size set per
    // message can make them taller than the area so the vertical bar appears.
    ui.scrollArea->setWidgetResizable(true);
    ui.scrollAreaWidgetContents = new QWidget();
    ui.scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    ui.scrollAreaWidgetContents->setGeometry(0, 0, 450, 300);
    ui.nicknameLbl = new QLabel(ui.scrollAreaWidgetContents);
    ui.nicknameLbl->setObjectName(QStringLiteral("nicknameLbl"));
    ui.nicknameLbl->setGeometry(34, 19, 400, 20);
    ui.nicknameLbl->setStyleSheet(QStringLiteral("font: 16px \"微软雅黑\";\ncolor: rgb(68, 68, 68);"));
    ui.nicknameLbl->setText(QStringLiteral("小秘书"));
    auto* line = new QFrame(ui.scrollAreaWidgetContents);
    line->setObjectName(QStringLiteral("line"));
    line->setGeometry(35, 45, 382, 3);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("background:rgba(244, 244, 243, 1);"));
    ui.line = line;
    ui.contentLbl = new QLabel(ui.scrollAreaWidgetContents);
    ui.contentLbl->setObjectName(QStringLiteral("contentLbl"));
    ui.contentLbl->setGeometry(33, 56, 384, 102);
    ui.contentLbl->setStyleSheet(QStringLiteral("font: 14px \"微软雅黑\";\ncolor: rgb(68, 68, 68);"));
    ui.contentLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui.contentLbl->setWordWrap(true);
    // Message text is shown as text, never as markup.
    ui.contentLbl->setTextFormat(Qt::PlainText);
    ui.nicknameLbl->setTextFormat(Qt::PlainText);
    // These texts are placeholders; on_msgItem_clicked replaces name, content and date before page
    // 1 is ever shown.
    ui.contentLbl->setText(QStringLiteral("请广大用户上网时，加强安全防范意识..."));
    ui.dateLbl = new QLabel(ui.scrollAreaWidgetContents);
    ui.dateLbl->setObjectName(QStringLiteral("dateLbl"));
    // y 177 matches where on_msgItem_clicked puts the date below a content label of the initial
    // height: 56 + 102 + 19 = 177.
    ui.dateLbl->setGeometry(344, 177, 71, 20);
    ui.dateLbl->setStyleSheet(QStringLiteral("color:rgb(157, 111, 46);\nfont: 12px \"微软雅黑\";"));
    ui.dateLbl->setText(QStringLiteral("2017/11/01"));
    ui.scrollArea->setWidget(ui.scrollAreaWidgetContents);
    ui.stackedWidget->addWidget(ui.page_2);

    ui.closeBtn = new QPushButton(this);
    ui.closeBtn->setObjectName(QStringLiteral("closeBtn"));
    ui.closeBtn->setGeometry(600, 11, 42, 42);
    ui.closeBtn->setFlat(true);
    ui.closeBtn->setStyleSheet(
        QStringLiteral("background:transparent;\nborder-image:url(:/systemMsg/images/systemmsg/closebtn.png);"));
    ui.msgBtn = new QPushButton(this);
    ui.msgBtn->setObjectName(QStringLiteral("msgBtn"));
    ui.msgBtn->setGeometry(31, 90, 116, 60);
    ui.msgBtn->setFlat(true);
    ui.msgBtn->setText(QStringLiteral("系统消息"));
    ui.msgBtn->setStyleSheet(QStringLiteral("font: 16px \"微软雅黑\";\ncolor:#9d6f2e;\nbackground:transparent;\n"
                                            "padding-bottom:6px;\nborder-image:url(:/systemMsg/images/systemmsg/msgbtn.png);"));
    // The close button closes the dialog; the message button returns to the list page.
    connect(ui.closeBtn, &QPushButton::clicked, this, &SystemMsgDlg::on_closeBtn_clicked);
    connect(ui.msgBtn, &QPushButton::clicked, this, &SystemMsgDlg::on_msgBtn_clicked);
}

// Reloads before every run so the list reflects the store, then blocks in the modal loop.
int SystemMsgDlg::exec()
{
    loadMessages();
    return QDialog::exec();
}

void SystemMsgDlg::loadMessages()
{
    // Rows and count start over on each call, so repeated loads never pile up duplicates.
    messageModel->clear();
    unreadCount = 0;
    // The count is always said, also 0: the badge must follow an emptied list.
    if (!util::session::instance().has_sid()) {
        emit signal_hasUnreadMsgs(0);
        return;
    }
    // Each stored element becomes one row in array order, which keeps row i and element i on the
    // same message for markStoredMessageRead.
    const QJsonArray messages = MessageDataFile::instance()->load();
    for (const QJsonValue& value : messages) {
        const QJsonObject o = value.toObject();
        MessageItem item;
        item.senderName = o.value("senderName").toString();
        item.msgContent = o.value("msgContent").toString();
        // A missing or non-numeric timetag gives 0, shown as the epoch's date; hasRead defaults to
        // false, so an element without it counts as unread.
        const qint64 timetag = o.value("timetag").toVariant().toLongLong();
        item.hasRead = o.value("hasRead").toBool(false);
        if (!item.hasRead)
            ++unreadCount;
        // Milliseconds since the epoch in local time; for example 86400000, one day, reads
        // 1970/01/02 at UTC.
        item.date = QDateTime::fromMSecsSinceEpoch(timetag).toString(QStringLiteral("yyyy/MM/dd"));
        messageModel->addMessage(item);
    }
    // The count covers only the elements loaded in this call.
    emit signal_hasUnreadMsgs(unreadCount);
}

// Reads the whole array again instead of using the model, so the change lands on what is stored
// now; an index outside the array writes nothing. Only the hasRead key of that one element
// changes, and the model and unreadCount are left to the caller.
void SystemMsgDlg::markStoredMessageRead(int index)
{
    MessageDataFile* store = MessageDataFile::instance();
    QJsonArray messages = store->load();
    if (index < 0 || index >= messages.size())
        return;
    QJsonObject o = messages.at(index).toObject();
    o.insert(QStringLiteral("hasRead"), true);
    messages.replace(index, o);
    store->save(messages);
    store->close();
}

void SystemMsgDlg::on_closeBtn_clicked()
{
    close();
}

void SystemMsgDlg::on_msgBtn_clicked()
{
    ui.stackedWidget->setCurrentIndex(0);
}

void SystemMsgDlg::on_msgItem_clicked(const QModelIndex& index)
{
    // The view hands over its persistent index, which the model reset of
    // setRead invalidates: take the row first.
    const int row = index.row();
    const QString sender = index.data(MessageModel::SenderNameRole).toString();
    const QString content = index.data(MessageModel::ContentRole).toString();
    const QString date = index.data(MessageModel::DateRole).toString();
    const bool wasRead = index.data(MessageModel::HasReadRole).toBool();
    // The model row is set read on every click, but the store and the count change only when the
    // message was unread, so clicking the same row again does not lower the count twice.
    messageModel->setRead(row, true);
    if (!wasRead) {
        markStoredMessageRead(row);
        --unreadCount;
        emit signal_hasUnreadMsgs(unreadCount);
    }
    ui.nicknameLbl->setText(sender);
    ui.contentLbl->setText(content);
    ui.dateLbl->setText(date);
    // A fixed width makes adjustSize choose the height of the wrapped text at 384 px. For example,
    // content 200 px tall puts the date at 56 + 200 + 19 = 275 and the contents' minimum height at
    // 275 + 160 = 435, past the 300 px area, so the page scrolls.
    ui.contentLbl->setFixedWidth(384);
    ui.contentLbl->adjustSize();
    const QRect d = ui.dateLbl->geometry();
    ui.dateLbl->setGeometry(d.x(), ui.contentLbl->y() + ui.contentLbl->height() + 19, d.width(), d.height());
    ui.scrollAreaWidgetContents->setMinimumSize(ui.scrollAreaWidgetContents->width(), ui.dateLbl->y() + 160);
    qDebug() << ui.scrollAreaWidgetContents->size();
    ui.stackedWidget->setCurrentIndex(1);
}

// Draws the widget primitive with this widget's style option so that the QWidget#SystemMsgDlg
// style sheet rule, with its border-image background, is painted on the translucent frameless
// window.
void SystemMsgDlg::paintEvent(QPaintEvent* event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
}
