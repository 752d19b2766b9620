#pragma once
// The object a page of the web dialog reaches as "morvik" over its
// QWebChannel: who the user and this installation are, and what a page may
// ask of the client. Only pages of the configured page host and API host may
// read the session and the machine's signature or call the slots.
#include <QObject>
#include <QString>

#include <functional>

namespace web::ui {

class dlg;
class view_port;

class js : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString toid READ toid WRITE setToid NOTIFY toidChanged FINAL)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged FINAL)
    Q_PROPERTY(QString sid READ sid WRITE setSid NOTIFY sidChanged FINAL)
    Q_PROPERTY(QString cv READ cv WRITE setCv NOTIFY cvChanged FINAL)
    Q_PROPERTY(QString dev READ dev WRITE setDev NOTIFY devChanged FINAL)
    Q_PROPERTY(QString sign READ sign WRITE setSign NOTIFY signChanged FINAL)
    Q_PROPERTY(QString conn READ conn WRITE setConn NOTIFY connChanged FINAL)
    Q_PROPERTY(QString osversion READ osversion WRITE setOsversion NOTIFY osversionChanged FINAL)
    Q_PROPERTY(QString cid READ cid WRITE setCid NOTIFY cidChanged FINAL)
    Q_PROPERTY(QString rid READ rid WRITE setRid NOTIFY ridChanged FINAL)
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY nicknameChanged FINAL)
    Q_PROPERTY(int coin READ coin WRITE setCoin NOTIFY coinChanged FINAL)
    Q_PROPERTY(int fishball READ fishball WRITE setFishball NOTIFY fishballChanged FINAL)
    Q_PROPERTY(QString portrait READ portrait WRITE setPortrait NOTIFY portraitChanged FINAL)
    Q_PROPERTY(int gender READ gender WRITE setGender NOTIFY genderChanged FINAL)
    Q_PROPERTY(int roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged FINAL)
    Q_PROPERTY(QString mvnumber READ mvnumber WRITE setMvnumber NOTIFY mvnumberChanged FINAL)
    Q_PROPERTY(QString icode READ icode WRITE setIcode NOTIFY icodeChanged FINAL)

public:
    // owner and page are not owned and may be null.
    js(dlg* owner, view_port* page);
    ~js() override;

    // Puts the current values in every property but rid and roomId, each
    // followed by its change signal (sign silently).
    void refresh();

    // Stores the room and announces it, changed or not.
    void announce_room(int id);

    // What update_tasks() runs: the main window's task-list request.
    static void set_task_refresher(std::function<void()> refresher);

    // Longest session id a page may store.
    static constexpr int kMaxSidLength = 256;

    // Lines a page may write into the log in a second (jlog, and the
    // refusals of what it may not do); the rest are dropped and counted in
    // one line. Pages log an event at a time, a few a second at most.
    static constexpr int kLogLinesPerSecond = 40;

    // A page opens the desktop's browser at most once in this time (a
    // person's click rate); opens asked for in between are refused, logged.
    static constexpr qint64 kBrowserOpenIntervalMs = 2000;
    // Test hook: the monotonic clock in ms this limit and the log budget
    // read (null: the real one). Setting it forgets earlier opens.
    static void set_clock(std::function<qint64()> clock);

    QString toid() const;
    QString token() const;
    QString sid() const;
    QString cv() const;
    QString dev() const;
    QString sign() const;
    QString conn() const;
    QString osversion() const;
    QString cid() const;
    QString rid() const;
    QString nickname() const;
    int coin() const;
    int fishball() const;
    QString portrait() const;
    int gender() const;
    int roomId() const;
    QString mvnumber() const;
    QString icode() const;
    void setToid(const QString& value);
    void setToken(const QString& value);
    void setSid(const QString& value);
    void setCv(const QString& value);
    void setDev(const QString& value);
    void setSign(const QString& value);
    void setConn(const QString& value);
    void setOsversion(const QString& value);
    void setCid(const QString& value);
    void setRid(const QString& value);
    void setNickname(const QString& value);
    void setCoin(int value);
    void setFishball(int value);
    void setPortrait(const QString& value);
    void setGender(int value);
    void setRoomId(int value);
    void setMvnumber(const QString& value);
    void setIcode(const QString& value);

signals:
    void toidChanged(QString toid);
    void tokenChanged(QString token);
    void sidChanged(QString sid);
    void cvChanged(QString cv);
    void devChanged(QString dev);
    void signChanged(QString sign);
    void connChanged(QString conn);
    void osversionChanged(QString osversion);
    void cidChanged(QString cid);
    void ridChanged(QString rid);
    void nicknameChanged(QString);
    void coinChanged(int);
    void fishballChanged(int);
    void portraitChanged(QString);
    void genderChanged(int);
    void roomIdChanged(int);
    void mvnumberChanged(QString);
    void icodeChanged(QString);
    void signal_login_success();
    void signal_rich_changed();
    void signal_logout();

public slots:
    void close();
    void setCurTitle(QString name);
    void set_sid(QString sid);
    void updateRich();
    void logout();
    void share(QString url);
    void update_tasks();
    void jlog(QString text);

private:
    // Whether the page now shown may call slots; logs a refusal.
    bool allowed(const char* slot);
    // Whether the page may write one more line now; counts the dropped.
    bool may_log();
    void report_dropped();
    // Whether the page now shown may read the session and the signature.
    bool trusted() const;
    // Whether the desktop's browser may be opened now; counts and logs refusals.
    static bool may_open_browser(const char* slot);

    QString toid_;
    QString token_;
    QString sid_;
    QString cv_;
    QString dev_;
    QString sign_;
    QString conn_;
    QString osversion_;
    QString cid_;
    QString rid_;
    QString nickname_;
    int coin_ = 0;
    int fishball_ = 0;
    QString portrait_;
    int gender_ = 0;
    int roomId_ = 0;
    QString mvnumber_;
    QString icode_;
    dlg* owner_;
    view_port* page_;
    // The page's log budget: the second under way, its lines, and those
    // dropped since the last report.
    bool log_second_started_ = false;
    qint64 log_second_ = 0;
    int log_lines_ = 0;
    int log_dropped_ = 0;
};

} // namespace web::ui
