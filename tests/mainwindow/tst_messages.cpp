// The message store, its accept rule and the system-message window, on
// real files in a temporary folder.
#include "api/current_user.h"
#include "foundation/session.h"
#include "mainwindow/MessageDataFile.h"
#include "resources/morvik_resources.h"
#include "temp_env.h"
#include "windows/SystemMsgDlg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QJsonObject message(const QString& body, bool read = false, qint64 timetag = 1513641600000)
{
    return {{"senderName", "系统消息"}, {"msgContent", body}, {"timetag", timetag}, {"hasRead", read}};
}

// Writes the bytes over whatever the file held; the QFile closes when it leaves scope, so the
// bytes are on disk before the helper returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable file reads as an empty array, so a comparison fails instead of the test
// stopping.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only the uid is set. The store's load() and append() without a uid follow it, as the second half
// of the per-user test shows.
void signIn(int uid)
{
    web::korrin::model::user u;
    u.uid = uid;
    web::korrin::api::current_user::set(u);
}

} // namespace

// The table pins the accept rule. Without MSG_TEST, only a plain decimal from 5001 to 99999 is
// kept, and a leading zero is allowed ("05001"). A sign, a space, a fraction or a letter is
// refused. With MSG_TEST exactly "true", the bounds 5000 and 100000 are kept too, but "abc" and
// the overlong number are still refused. Any other spelling of the flag counts as unset.
TEST(MessageStore, AcceptRuleTakesTheSenderRangeAndMsgTestExactly)
{
    struct Case
    {
        const char* sender;
        const char* msgTest; // nullptr: unset
        bool kept;
    } cases[] = {
        {"5001", nullptr, true},    {"99999", nullptr, true},   {"5000", nullptr, false},
        {"100000", nullptr, false}, {"0", nullptr, false},      {"", nullptr, false},
        {"-5001", nullptr, false},  {"50a1", nullptr, false},   {" 5001", nullptr, false},
        {"5001.0", nullptr, false}, {"05001", nullptr, true},   {"99999999999999999999999", "true", false},
        {"5000", "true", true},     {"100000", "true", true},   {"5000", "TRUE", false},
        {"5000", "True", false},    {"5000", "1", false},       {"5000", "true ", false},
        {"abc", "true", false},
    };
    // Each case sets or clears MSG_TEST itself, so no case inherits the previous case's value.
    for (const Case& c : cases) {
        if (c.msgTest)
            qputenv("MSG_TEST", c.msgTest);
        else
            qunsetenv("MSG_TEST");
        EXPECT_EQ(MessageDataFile::accepts(c.sender), c.kept) << c.sender << " MSG_TEST=" << (c.msgTest ? c.msgTest : "-");
    }
    // Cleared after the loop so later tests run with no MSG_TEST in the environment.
    qunsetenv("MSG_TEST");
}

// Appends for two users land in <uid>.json each, in call order. The file is writable by its owner
// and closed to group and others.
TEST(MessageStore, EachUserHasAFileOfItsOwnAndAppendsKeepTheOrder)
{
    QTemporaryDir dir;
    MessageDataFile store(dir.path());
    store.append(10001, message("a1"));
    store.append(10002, message("b1"));
    store.append(10001, message("a2"));
    ASSERT_EQ(store.load(10001).size(), 2);
    EXPECT_EQ(store.load(10001).at(0).toObject().value("msgContent").toString(), "a1");
    EXPECT_EQ(store.load(10001).at(1).toObject().value("msgContent").toString(), "a2");
    ASSERT_EQ(store.load(10002).size(), 1);
    EXPECT_TRUE(QFile::exists(dir.path() + "/10001.json"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/10002.json"));
    const QFile::Permissions mode = QFile::permissions(dir.path() + "/10001.json");
    EXPECT_TRUE(mode & QFile::WriteOwner);
    EXPECT_FALSE(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    // The file holds the four keys in the indented form.
    const QJsonDocument doc = QJsonDocument::fromJson(readFile(dir.path() + "/10001.json"));
    ASSERT_TRUE(doc.isArray());
    // QJsonObject keeps its keys sorted, so this list is the four keys of message() in
    // alphabetical order.
    EXPECT_EQ(doc.array().at(0).toObject().keys(), QStringList({"hasRead", "msgContent", "senderName", "timetag"}));
    // A newline followed by four spaces before the element's brace is the indented layout, not the
    // compact one.
    EXPECT_TRUE(readFile(dir.path() + "/10001.json").contains("\n    {"));

    // The current user's file follows whoever is signed in.
    signIn(10002);
    EXPECT_EQ(store.load().size(), 1);
    store.append(message("b2"));
    signIn(10001);
    EXPECT_EQ(store.load().size(), 2);
    // Uid 0 has no file, so load() is empty; an append still creates 0.json for it.
    signIn(0);
    EXPECT_EQ(store.load().size(), 0);
    store.append(message("nobody"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/0.json"));
}

// A missing or empty file reads as an empty list and leaves nothing aside. Any content that is not
// a JSON array is renamed to 7.json.bad-* with its bytes intact, and the next append starts a
// fresh list of one.
TEST(MessageStore, ABadFileReadsEmptyAndIsKeptAsideNotOverwritten)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool setAside;
    } cases[] = {
        {"missing", QByteArray(), false},
        {"empty", QByteArray(""), false},
        {"object", QByteArray("{}"), true},
        {"not json", QByteArray("hello"), true},
        {"truncated", QByteArray("[\n    {\n        \"hasRead\": false,\n        \"msgCon"), true},
        {"number", QByteArray("42"), true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        MessageDataFile store(dir.path());
        const QString path = dir.path() + "/7.json";
        // The "missing" case writes no file at all, which is different from writing zero bytes.
        if (QByteArray(c.name) != "missing")
            writeFile(path, c.bytes);
        EXPECT_TRUE(store.load(7).isEmpty()) << c.name;
        store.append(7, message("new"));
        ASSERT_EQ(store.load(7).size(), 1) << c.name;
        // The set-aside name carries a suffix after "bad-", so it is matched by pattern rather
        // than by exact name.
        const QStringList aside = QDir(dir.path()).entryList({"7.json.bad-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), c.setAside ? 1 : 0) << c.name;
        if (c.setAside) {
            EXPECT_EQ(readFile(dir.path() + "/" + aside.first()), c.bytes) << c.name;
        }
    }
}

// The child of the crash test: appends until it is killed.
TEST(MessageStore, CrashChild)
{
    // Runs only when the parent test passes the folder in this variable; in a normal run it is
    // skipped. Otherwise it appends to uid 1 forever.
    const QByteArray folder = qgetenv("MORVIK_STORE_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash test";
    MessageDataFile store(QString::fromLocal8Bit(folder));
    for (int i = 0;; ++i)
        store.append(1, message(QString("message %1 ").arg(i) + QString(200, 'x')));
}

// Seeding 1500 messages of about 200 characters each makes every rewrite of 1.json slow. This
// widens the window in which the kill can land mid-write.
TEST(MessageStore, AKillBetweenWriteAndRenameLosesNothing)
{
    QTemporaryDir dir;
    {
        MessageDataFile store(dir.path());
        QJsonArray seed;
        for (int i = 0; i < 1500; ++i)
            seed.append(message(QString("seed %1 ").arg(i) + QString(200, 'x')));
        store.save(1, seed);
    }
    int last = 1500;
    // The delay varies per round to move the point of the kill: round 0 waits 500 ms and round 5
    // waits 500 + 73·5 = 865 ms.
    for (int round = 0; round < 6; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MORVIK_STORE_CHILD", dir.path());
        child.setProcessEnvironment(env);
        // The child logs every list it writes; nobody reads it.
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setStandardErrorFile(QProcess::nullDevice());
        // The child is this same test binary, run with a filter so that only CrashChild runs.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MessageStore.CrashChild"});
        ASSERT_TRUE(child.waitForStarted());
        QThread::msleep(500 + 73 * round);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished();
        // Whatever moment the kill hit, the file is a whole list, never shorter.
        const QJsonDocument doc = QJsonDocument::fromJson(readFile(dir.path() + "/1.json"));
        ASSERT_TRUE(doc.isArray()) << "round " << round;
        // Each round must leave at least as many messages as the round before. A shorter list
        // would mean a partial write replaced a whole one.
        EXPECT_GE(doc.array().size(), last) << "round " << round;
        last = doc.array().size();
    }
    // At least one of the child's appends reached the file across the six rounds.
    EXPECT_GT(last, 1500);
}

// Each test signs in as 10001 with a session id. It uses the shared store and dialog, and starts
// with 10001's file removed, so the list holds only what the test seeds.
class SystemMessages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        morvik_init_resources();
        signIn(10001);
        util::session::instance().set_sid("a-session");
        store = MessageDataFile::instance();
        // The store keeps the folder of the program's data home.
        QDir().mkpath(store->folderPath());
        QFile::remove(store->filePath(10001));
        // The dialog is fetched after the file is removed, and each test calls loadMessages()
        // itself.
        dlg = SystemMsgDlg::instance(nullptr);
    }
    // Clears the session and signs out so the next test does not inherit them.
    void TearDown() override
    {
        util::session::instance().set_sid("");
        signIn(0);
    }
    void seed(const QJsonArray& messages) { store->save(10001, messages); }
    QModelIndex row(int r) { return dlg->model()->index(r, 0); }

    // A member is built before SetUp runs, so this environment is in place when SetUp fetches the
    // store singleton.
    testsupport::TempEnv env{testsupport::TempEnv::DataHome::Program};
    MessageDataFile* store = nullptr;
    SystemMsgDlg* dlg = nullptr;
};

// Roles 257 to 260 are Qt::UserRole + 1 to + 4: sender, date, content and read mark. There is no
// display role, a row past the end gives no data, and each row asks for 440×80.
TEST_F(SystemMessages, ModelRolesAndSizes)
{
    MessageModel model;
    MessageItem item;
    item.senderName = "s";
    item.msgContent = "c";
    item.date = "2017/12/19";
    model.addMessage(item);
    const QModelIndex i = model.index(0, 0);
    EXPECT_EQ(i.data(257).toString(), "s");
    EXPECT_EQ(i.data(258).toString(), "2017/12/19");
    EXPECT_EQ(i.data(259).toString(), "c");
    EXPECT_EQ(i.data(260).toBool(), false);
    EXPECT_EQ(i.data(Qt::SizeHintRole).toSize(), QSize(440, 80));
    EXPECT_FALSE(i.data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.index(1, 0).data(257).isValid());
    EXPECT_EQ(model.roleNames().size(), 4);
    EXPECT_EQ(model.roleNames().value(260), "HasReadRole");

    // clear() of an empty model signals no removal.
    MessageModel empty;
    // Clearing an empty model emits no rowsRemoved; clearing one with a row emits it exactly once.
    QSignalSpy removed(&empty, &QAbstractItemModel::rowsRemoved);
    empty.clear();
    EXPECT_EQ(removed.count(), 0);
    QSignalSpy removedOne(&model, &QAbstractItemModel::rowsRemoved);
    model.clear();
    EXPECT_EQ(removedOne.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
}

// A message without hasRead counts as unread. One read and two unread therefore give 2, emitted
// once per load.
TEST_F(SystemMessages, LoadCountsUnreadAndEmitsTheCount)
{
    QJsonObject noMark = message("no mark");
    noMark.remove("hasRead");
    seed({message("one", true), message("two"), noMark});
    QSignalSpy unread(dlg, &SystemMsgDlg::signal_hasUnreadMsgs);
    dlg->loadMessages();
    ASSERT_EQ(dlg->model()->rowCount(), 3);
    EXPECT_EQ(dlg->unread(), 2);
    ASSERT_EQ(unread.count(), 1);
    EXPECT_EQ(unread.at(0).at(0).toInt(), 2);
    EXPECT_EQ(row(1).data(MessageModel::ContentRole).toString(), "two");
    EXPECT_EQ(row(0).data(MessageModel::DateRole).toString(),
              QDateTime::fromMSecsSinceEpoch(1513641600000).toString("yyyy/MM/dd"));

    // No stored session: the list stays empty even with a file, and the
    // badge is told so.
    util::session::instance().set_sid("");
    unread.clear();
    dlg->loadMessages();
    EXPECT_EQ(dlg->model()->rowCount(), 0);
    ASSERT_EQ(unread.count(), 1);
    EXPECT_EQ(unread.at(0).at(0).toInt(), 0);
}

// A damaged file is set aside and the list is empty: the badge must not keep
// the old count.
TEST_F(SystemMessages, ASetAsideFileZeroesTheBadge)
{
    // The first load of 12 unread messages emits 12. The cut-off file then loads as empty, and the
    // last emission must be 0.
    QJsonArray many;
    for (int i = 0; i < 12; ++i)
        many.append(message(QString("m%1").arg(i)));
    seed(many);
    QSignalSpy unread(dlg, &SystemMsgDlg::signal_hasUnreadMsgs);
    dlg->loadMessages();
    ASSERT_EQ(unread.count(), 1);
    EXPECT_EQ(unread.at(0).at(0).toInt(), 12);
    writeFile(store->filePath(10001), "[{\"senderName\": \"cut off");
    dlg->loadMessages();
    EXPECT_EQ(dlg->model()->rowCount(), 0);
    // Only the last emission is checked, since the load may emit more than once.
    ASSERT_GE(unread.count(), 2);
    EXPECT_EQ(unread.last().at(0).toInt(), 0);
    EXPECT_EQ(dlg->unread(), 0);
}

// A flood of messages is written a batch at a time, in order, and whatever
// reads or writes the store sees every message that arrived before it.
TEST(MessageStore, BatchedAppendsKeepOrderAndAreSeenByEveryOperation)
{
    // 300 appendBatched calls write nothing at once. A single rewrite follows later, and
    // QTest::qWait turns the event loop while polling every 20 ms, up to 5 s.
    QTemporaryDir dir;
    const QString path = dir.path() + "/5.json";
    {
        MessageDataFile store(dir.path());
        for (int i = 0; i < 300; ++i)
            store.appendBatched(5, message(QString("b%1").arg(i)));
        // Nothing written yet: one rewrite for the whole batch comes later.
        EXPECT_FALSE(QFile::exists(path));
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(path) && t.elapsed() < 5000)
            QTest::qWait(20);
        ASSERT_TRUE(QFile::exists(path));
        QJsonArray stored = QJsonDocument::fromJson(readFile(path)).array();
        ASSERT_EQ(stored.size(), 300);
        EXPECT_EQ(stored.at(299).toObject().value("msgContent").toString(), "b299");

        // A load right after new arrivals already holds them, in step.
        store.appendBatched(5, message("late"));
        // A load taken just after a batched append already includes it: 300 + 1 = 301.
        ASSERT_EQ(store.load(5).size(), 301);
        EXPECT_EQ(store.load(5).at(300).toObject().value("msgContent").toString(), "late");
        // A save of a list read earlier keeps what arrived since, after it.
        QJsonArray read = store.load(5);
        store.appendBatched(5, message("later"));
        QJsonObject first = read.at(0).toObject();
        first.insert("hasRead", true);
        read.replace(0, first);
        // The list read earlier holds 301 entries. Saving it keeps "later", which arrived after
        // the read: 302 entries, with the edit to entry 0 kept.
        store.save(5, read);
        stored = store.load(5);
        ASSERT_EQ(stored.size(), 302);
        EXPECT_TRUE(stored.at(0).toObject().value("hasRead").toBool());
        EXPECT_EQ(stored.at(301).toObject().value("msgContent").toString(), "later");
        // A store that goes away writes what is waiting.
        store.appendBatched(5, message("last"));
    }
    const QJsonArray stored = QJsonDocument::fromJson(readFile(path)).array();
    ASSERT_EQ(stored.size(), 303);
    EXPECT_EQ(stored.at(302).toObject().value("msgContent").toString(), "last");
}

// Rows are read, unread, and unread without a mark, so the count starts at 2 and steps down with
// each click.
TEST_F(SystemMessages, ReadingMarksTheRowAndTheStoreAndCountsDown)
{
    QJsonObject noMark = message("no mark");
    noMark.remove("hasRead");
    seed({message("one", true), message("two"), noMark});
    dlg->loadMessages();
    QSignalSpy unread(dlg, &SystemMsgDlg::signal_hasUnreadMsgs);

    // An already read row: nothing changes, nothing is said.
    const QByteArray before = readFile(store->filePath(10001));
    // Opening an already-read row switches to the detail page (index 1) and shows its text. It
    // emits nothing and leaves the file byte for byte the same.
    dlg->on_msgItem_clicked(row(0));
    EXPECT_EQ(unread.count(), 0);
    EXPECT_EQ(readFile(store->filePath(10001)), before);
    EXPECT_EQ(dlg->form().stackedWidget->currentIndex(), 1);
    EXPECT_EQ(dlg->form().contentLbl->text(), "one");

    // A click on the row itself, as a person makes it.
    dlg->show();
    QListView* view = dlg->form().listView;
    // A real mouse press at the row's centre on the viewport, which needs the dialog shown so the
    // view has geometry.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row(1)).center());
    ASSERT_EQ(unread.count(), 1);
    EXPECT_EQ(unread.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(row(1).data(MessageModel::HasReadRole).toBool());
    EXPECT_TRUE(store->load(10001).at(1).toObject().value("hasRead").toBool());

    // The element without the mark gets it; the last unread one says 0.
    dlg->on_msgItem_clicked(row(2));
    ASSERT_EQ(unread.count(), 2);
    EXPECT_EQ(unread.at(1).at(0).toInt(), 0);
    const QJsonObject marked = store->load(10001).at(2).toObject();
    EXPECT_TRUE(marked.contains("hasRead"));
    EXPECT_TRUE(marked.value("hasRead").toBool());
    EXPECT_EQ(marked.value("msgContent").toString(), "no mark");
    EXPECT_EQ(store->load(10001).size(), 3);

    // Returns to the list page, index 0.
    dlg->on_msgBtn_clicked();
    EXPECT_EQ(dlg->form().stackedWidget->currentIndex(), 0);
}

// The label is set to plain text, so the markup is shown as typed rather than rendered.
TEST_F(SystemMessages, MessageTextIsShownAsText)
{
    seed({message("<img src=x onerror=1><b>bold</b>")});
    dlg->loadMessages();
    dlg->on_msgItem_clicked(row(0));
    EXPECT_EQ(dlg->form().contentLbl->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg->form().contentLbl->text(), "<img src=x onerror=1><b>bold</b>");
}

// A row shows its sender and text on one line: a long or multi-line text is
// elided, never wrapped into a clipped second line.
TEST_F(SystemMessages, RowsShowOneElidedLine)
{
    // Newlines, CRLF and tabs become single spaces, and the line is cut with U+2026 to fit in 373
    // pixels at 14 px.
    const QString longText = "第一行\n第二行\r\n" + QString(30, QChar(0x4E2D)) + "\t尾";
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    const QString line = MessageDelegate::rowText(longText, font, 373);
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_FALSE(line.contains('\t'));
    EXPECT_TRUE(line.startsWith("第一行 第二行 "));
    EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 373);

    // Painted, the row is the row of that one line.
    auto paintRow = [](const QString& content) {
        MessageModel model;
        MessageItem item;
        item.senderName = "系统消息";
        item.msgContent = content;
        item.date = "2017/12/19";
        model.addMessage(item);
        QImage image(440, 80, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 440, 80);
        MessageDelegate().paint(&painter, option, model.index(0, 0));
        return image;
    };
    // The painted row with the raw text matches the row painted from the already-flattened line.
    // It differs from a row painted with only the first segment, so the rest of the line is drawn
    // too.
    EXPECT_TRUE(paintRow(longText) == paintRow(line));
    EXPECT_FALSE(paintRow(longText) == paintRow("第一行"));
}

// The detail page scrolls down only, with the list's styled bar.
TEST_F(SystemMessages, TheDetailPageScrollsDownOnlyWithTheStyledBar)
{
    // 40 long lines make the body taller than the scroll area, so the vertical bar has to appear.
    QString body;
    for (int i = 0; i < 40; ++i)
        body += QString("第%1行：一段很长的系统消息正文，会自动换行。\n").arg(i);
    seed({message(body)});
    dlg->loadMessages();
    dlg->show();
    dlg->on_msgItem_clicked(row(0));
    // Lets the layout settle before the bars' visibility is read.
    QCoreApplication::processEvents();
    QScrollArea* area = dlg->form().scrollArea;
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    // The detail page's bar carries the same style sheet as the list's, including the handle
    // colour checked next.
    EXPECT_EQ(area->verticalScrollBar()->styleSheet(), dlg->form().listView->verticalScrollBar()->styleSheet());
    EXPECT_TRUE(area->verticalScrollBar()->styleSheet().contains("QScrollBar::handle:vertical{background:#9f7345"));
    dlg->hide();
}
