#pragma once
// The updater: asks the service for the newest build and, when a newer one
// is offered, downloads its installer in the background, checks its MD5,
// gives it its final name and writes the marker with the notice texts
// beside it. The main window records the result for the next start.
//
// Built on the GUI thread (the version request starts there), then moved to
// the main window's worker thread, where the download runs; reach it only
// through queued calls after that.
#include <QObject>
#include <QString>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace web::korrin::model {
class updateMsg;
}

class ULKUpdate : public QObject
{
    Q_OBJECT
public:
    // The process-wide updater, built (and its version request sent) on the
    // first call.
    static ULKUpdate* instance();

    // Sends the version request. Public for tests; the client uses instance().
    explicit ULKUpdate(QObject* parent = nullptr);
    ~ULKUpdate() override;

    // Most bytes any download may bring, whatever the service announces.
    static constexpr qint64 kDownloadCeiling = 512ll << 20;
    // Lowers the ceiling (tests); call before the download starts.
    void setDownloadCeiling(qint64 bytes) { ceiling = bytes; }
    // Longest time the download may bring no byte before it is given up,
    // the crash upload's limit.
    static constexpr int kStallLimitMs = 30000;
    // Shortens the stall limit (tests); call before the download starts.
    void setStallLimit(int ms) { stallLimitMs = ms; }
    // Whether a download runs now (read it in the updater's thread).
    bool downloading() const { return reply != nullptr; }

    QString version, md5, openUrl, tips, content, size;
    int client = 0, versionCode = 0, publishTime = 0, force = 0;

signals:
    void setInstallationProcess(int level, QString installerPath, int versionCode);

public slots:
    void closeDownload();
    void initDownLoadPrecess();

private:
    struct Guard;

    void onVersion(const web::korrin::model::updateMsg& msg);
    void startDownload(const QString& dir, const QString& name);
    void appendData();
    void onDownloadError();
    void onDownloadFinished();
    // Ends a download that cannot give the installer: logged, and nothing
    // of it stays on disk.
    void failDownload(const QString& why);
    void releaseReply();
    void discardFile();
    // The announcement as a failed check remembers it.
    QString announcement() const;

    QNetworkAccessManager* manager = nullptr;
    QNetworkReply* reply = nullptr;
    QString tmpPath;
    // The partial download, created by us and written as data arrives.
    QFile* file = nullptr;
    int stallLimitMs = kStallLimitMs;
    // One download per updater, and there is one updater per process.
    bool downloadStarted = false;
    qint64 ceiling = kDownloadCeiling;
    qint64 limit = 0;
    qint64 written = 0;
    std::shared_ptr<Guard> guard;
};
