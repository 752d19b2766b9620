#pragma once
// The files of an update in the download folder: the installer
// "morvik32_<code>.exe", its partial download (".tmp" appended) and the
// marker (".log" appended) that holds the notice texts; and the record in
// the settings that says an installer waits for the next start.
#include <QString>
#include <QStringList>

namespace util::config {
class setting;
}

namespace update {

inline constexpr quint32 kMarkerMagic = 0x1234;
inline constexpr const char* kInstallerArgument = "/updateprocess";

// "morvik32_<code>.exe"
QString installerName(int versionCode);
// dir + "/" + installerName(versionCode): the only path an installer may have.
QString installerPath(const QString& dir, int versionCode);

// Removes every plain file of dir whose name begins with "morvik32_"
// (installers, partial downloads, markers of any version); links stay.
void deleteOldInstallerFiles(const QString& dir);

// Whether the file's MD5 (lower-case hex) equals md5, in any case. A file
// that cannot be opened hashes as empty.
bool md5Matches(const QString& path, const QString& md5);
// Lower-case hex MD5 of a plain file of the user's own, read in chunks and
// opened without following a link; anything else hashes as empty.
QString fileMd5(const QString& path);

// What the download was checked against, kept in the marker after the two
// notice texts: the announced MD5 and the byte count that matched it.
struct InstallerCheck
{
    QString md5;
    qint64 size = -1;
};

// The download address: the announced one plus the time in seconds, joined
// with "&" when it already has a query.
QString downloadUrl(const QString& openUrl, qint64 seconds);
// Only plain web addresses are downloaded.
bool isWebUrl(const QString& url);

// The most bytes a download may bring: the announced size when it is a
// plain byte count, never more than ceiling.
qint64 downloadLimit(const QString& announcedSize, qint64 ceiling);

// Writes installerPath + ".log": magic, then the list {tips, content}
// (big-endian, Qt 5.9 stream format). The file appears whole or not at all.
// False with error set when it cannot be written.
bool writeMarker(const QString& installerPath, const QString& tips, const QString& content, QString* error);
// The same marker followed by the check: the MD5 as a string and the size
// as an unsigned 64-bit number. Readers of the texts never see it.
bool writeMarker(const QString& installerPath, const QString& tips, const QString& content,
                 const InstallerCheck& check, QString* error);
// The check kept in a marker; false when the marker has none.
bool readMarkerCheck(const QString& markerPath, InstallerCheck* check);

// Whether the installer is still what was checked: a plain file of the
// user's own (no link), of the checked size and MD5, hashed again now.
bool matchesCheck(const QString& path, const InstallerCheck& check, QString* why);

// An announcement whose download failed its check is not fetched again at
// every start: "<installer>.rejected" remembers it until another build or
// other bytes are announced (it goes with the other leftovers).
void rememberRejected(const QString& installerPath, const QString& announcement);
bool wasRejected(const QString& installerPath, const QString& announcement);
// Reads a marker file. False when it cannot be opened (error set), has
// another magic, or is cut short or malformed; items then stay empty.
bool readMarker(const QString& markerPath, QStringList* items, QString* error);

// The start-time check: 1 or 2 when a verified installer of a newer build
// and its marker wait (the kind of dialog to offer); otherwise 0, after
// clearing a stale record and the leftover files. A record that names no
// newer build is left as it is.
int waitingUpdateLevel(util::config::setting* record, const QString& dir);
// Whether path is exactly the installer the updater writes for versionCode
// and is a plain file there (not a link).
bool isWaitingInstaller(const QString& path, const QString& dir, int versionCode);
// isWaitingInstaller, and the file still matches the check kept in its
// marker. `why` says what failed.
bool isVerifiedInstaller(const QString& path, const QString& dir, int versionCode, QString* why);
// Clears the stored record and the installer files (nothing is waiting).
void clearWaitingUpdate(util::config::setting* record, const QString& dir);

} // namespace update
