// The update's files and the start-time check, on real files in the test's
// private download folder.
#include "foundation/build_info.h"
#include "foundation/config.h"
#include "foundation/paths.h"
#include "windows/update/UpdateFiles.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef UPDATE_FIXTURES
// Empty when the build supplies no fixture folder. Fixture paths then become "/marker.bin" and the
// tests reading them fail on their size checks.
#define UPDATE_FIXTURES ""
#endif

namespace {

// One above this build's version code, so installer paths built with it name a newer version.
const int kNewer = util::build::kVersionCode + 1;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty bytes; callers check the size or emptiness
    // themselves.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Truncate keeps a shorter rewrite from leaving the old file's tail. The ASSERT returns only
    // from this helper, not from the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QStringList namesIn(const QString& dir)
{
    // System is included so dangling links are listed too. Sorting makes comparisons independent
    // of directory order.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    names.sort();
    return names;
}

class UpdateFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = util::path::tmp_dir();
        // The folder must already exist before it is wiped, so a wrong tmp_dir fails here rather
        // than being cleaned.
        ASSERT_TRUE(QDir(dir).exists());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    QString dir;
};

TEST_F(UpdateFiles, MarkerBytesMatchTheFixture)
{
    const QString installer = update::installerPath(dir, kNewer);
    QString error;
    ASSERT_TRUE(update::writeMarker(installer, QStringLiteral("发现新版本"),
                                    QStringLiteral("1. 修复了一些问题\n2. Faster video"), &error));
    // The fixture holds the exact bytes expected for these two texts. Comparing hex strings makes
    // a mismatch print readable dumps.
    const QByteArray fixture = readAll(QStringLiteral(UPDATE_FIXTURES "/marker.bin"));
    ASSERT_EQ(fixture.size(), 78);
    EXPECT_EQ(readAll(installer + ".log").toHex().toStdString(), fixture.toHex().toStdString());

    QStringList items;
    EXPECT_TRUE(update::readMarker(installer + ".log", &items, &error));
    EXPECT_EQ(items, QStringList({"发现新版本", "1. 修复了一些问题\n2. Faster video"}));
}

TEST_F(UpdateFiles, DamagedMarkersReadAsNothing)
{
    const QByteArray good = readAll(QStringLiteral(UPDATE_FIXTURES "/marker.bin"));
    ASSERT_FALSE(good.isEmpty());
    QByteArray wrongMagic = good;
    // Alters one byte of the four-byte magic.
    wrongMagic[3] = 0x35;
    QByteArray hugeCount = good;
    // In QDataStream's QString form, bytes 4 to 7 are the item count and bytes 8 to 11 the first
    // string's byte length. A length of 9 cannot be UTF-16, and a huge one runs past the end.
    hugeCount.replace(4, 4, QByteArray::fromHex("7fffffff"));
    QByteArray oddLength = good;
    oddLength.replace(8, 4, QByteArray::fromHex("00000009"));
    QByteArray longString = good;
    longString.replace(8, 4, QByteArray::fromHex("7ffffffe"));
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"magic only", good.left(4)},
        {"wrong magic", wrongMagic},
        {"cut in the first string", good.left(15)},
        {"cut in the second string", good.left(good.size() - 1)},
        {"count of two billion", hugeCount},
        {"odd byte length", oddLength},
        {"string longer than the file", longString},
    };
    for (const Case& c : cases) {
        const QString path = dir + "/damaged.log";
        writeFile(path, c.bytes);
        // items starts non-empty to prove that a failed read clears the list rather than leaving
        // old entries in it.
        QStringList items{"left over"};
        QString error;
        EXPECT_FALSE(update::readMarker(path, &items, &error)) << c.name;
        EXPECT_TRUE(items.isEmpty()) << c.name;
    }
    QStringList items;
    QString error;
    // A missing file also fails, and unlike the damaged cases, its error text is checked as well.
    EXPECT_FALSE(update::readMarker(dir + "/missing.log", &items, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(UpdateFiles, MarkerThatCannotBeWrittenLeavesNoFile)
{
    // A folder where the marker should go: the write fails and says why.
    const QString installer = update::installerPath(dir, kNewer);
    QString error;
    // A directory at the marker's path makes opening it as a file fail.
    QDir().mkpath(installer + ".log");
    EXPECT_FALSE(update::writeMarker(installer, "a", "b", &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder that is not there at all.
    error.clear();
    // The parent folder is absent: writeMarker does not create it, and no marker file appears.
    EXPECT_FALSE(update::writeMarker(dir + "/nowhere/x.exe", "a", "b", &error));
    EXPECT_FALSE(QFileInfo::exists(dir + "/nowhere/x.exe.log"));
    EXPECT_FALSE(error.isEmpty());
}

TEST(UpdateAddresses, DownloadUrlJoinsTheSeconds)
{
    struct Case
    {
        const char* openUrl;
        const char* expected;
    };
    // The seconds are appended as a bare query item, after "?" when the address has none,
    // otherwise after "&", even following a trailing "?".
    const std::vector<Case> cases = {
        {"http://h/d/morvik32_1.exe", "http://h/d/morvik32_1.exe?1513641600"},
        {"http://h/d/morvik32_1.exe?sig=ab", "http://h/d/morvik32_1.exe?sig=ab&1513641600"},
        {"https://h/get?", "https://h/get?&1513641600"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update::downloadUrl(c.openUrl, 1513641600).toStdString(), c.expected) << c.openUrl;
}

TEST(UpdateAddresses, OnlyWebAddressesAreDownloaded)
{
    struct Case
    {
        const char* url;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:1/download/a.exe", true},
        {"HTTPS://example.com/a.exe?x=1", true},
        {"file:///etc/passwd", false},
        {"ftp://example.com/a.exe", false},
        {"data:application/octet-stream;base64,TVo=", false},
        {"/download/a.exe", false},
        {"", false},
        {"http:///nohost", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update::isWebUrl(c.url), c.ok) << c.url;
}

TEST(UpdateAddresses, DownloadLimitFollowsTheAnnouncedSize)
{
    struct Case
    {
        const char* size;
        qint64 expected;
    };
    const qint64 ceiling = 1000;
    // The trimmed size is used only when it is a whole number from 1 up to one below the ceiling.
    // For example, " 12 " gives 12, while "65536", "0", "-5", "25MB" and "" give the ceiling.
    const std::vector<Case> cases = {
        {"65536", ceiling}, {"999", 999}, {" 12 ", 12}, {"1", 1}, {"0", ceiling},
        {"-5", ceiling},    {"25MB", ceiling}, {"", ceiling}, {"1000", ceiling},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update::downloadLimit(c.size, ceiling), c.expected) << c.size;
}

TEST_F(UpdateFiles, Md5AcceptsAnyCase)
{
    const QString path = dir + "/f.bin";
    writeFile(path, "abc");
    // RFC 1321: MD5("abc").
    EXPECT_EQ(update::fileMd5(path).toStdString(), "900150983cd24fb0d6963f7d28e17f72");
    // Digests compare ignoring case, as the upper-case form shows, and an empty expected digest
    // does not match.
    EXPECT_TRUE(update::md5Matches(path, "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(update::md5Matches(path, "900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_FALSE(update::md5Matches(path, "900150983cd24fb0d6963f7d28e17f73"));
    EXPECT_FALSE(update::md5Matches(path, ""));
    // A file that cannot be opened hashes as empty.
    EXPECT_TRUE(update::md5Matches(dir + "/missing", "d41d8cd98f00b204e9800998ecf8427e"));
}

TEST_F(UpdateFiles, CleaningRemovesEveryInstallerFileButNoLinks)
{
    // A target outside the cleaned folder, reached through a link that is named like an installer.
    const QString outside = QDir(dir).absoluteFilePath("../keep_target.bin");
    writeFile(outside, "target");
    for (const char* name : {"morvik32_17121916.exe", "morvik32_17121916.exe.log", "morvik32_17121999.exe.tmp",
                             "morvik32_x", "other.exe", "xmorvik32_1.exe"})
        writeFile(dir + "/" + name, "x");
    ASSERT_TRUE(QFile::link(outside, dir + "/morvik32_link.exe"));
    QDir().mkpath(dir + "/morvik32_folder");

    // Regular files whose names begin with the installer prefix are removed, whatever follows it.
    // Other names, the prefix appearing later in a name, folders and the link all stay, and the
    // link's target keeps its content.
    update::deleteOldInstallerFiles(dir);
    EXPECT_EQ(namesIn(dir), QStringList({"morvik32_folder", "morvik32_link.exe", "other.exe", "xmorvik32_1.exe"}));
    EXPECT_EQ(readAll(outside), QByteArray("target"));
    QFile::remove(outside);
}

// The start-time check over the stored record and the files it names.
TEST_F(UpdateFiles, StartTimeCheck)
{
    util::config::setting* record = util::config::setting::instance();
    const QString installer = update::installerPath(dir, kNewer);
    // Bit flags: Both equals Installer | Marker and is tested with & below.
    enum Files { None = 0, Installer = 1, Marker = 2, Both = 3 };
    // What happened to the installer after it was checked.
    enum Tamper { Kept, LinkToAProgram, ShortScript, SameSizeOtherBytes, MarkerWithoutCheck };
    struct Case
    {
        const char* name;
        int level;
        int versionCode;
        QString appName;
        int files;
        int expected;  // level offered
        bool cleared;  // record and files cleared
        Tamper tamper = Kept;
    };
    // 4096 bytes (2 + 4094). Their MD5 and size form the check stored in the marker.
    const QByteArray installerBytes = QByteArray("MZ") + QByteArray(4094, '\x90');
    // An update is offered only at level 1 or 2 for a newer version. Both files must sit at that
    // version's path inside the folder, and the installer must still match its check. Otherwise
    // the record and installer files are cleared. A version not newer than this build offers 0 but
    // leaves the record and files alone.
    const std::vector<Case> cases = {
        {"optional, both files", 1, kNewer, installer, Both, 1, false},
        {"forced, both files", 2, kNewer, installer, Both, 2, false},
        {"optional, marker missing", 1, kNewer, installer, Installer, 0, true},
        {"forced, installer missing", 2, kNewer, installer, Marker, 0, true},
        {"level 0", 0, kNewer, installer, Both, 0, true},
        {"level 3", 3, kNewer, installer, Both, 0, true},
        {"path of another version", 1, kNewer, update::installerPath(dir, kNewer + 1), Both, 0, true},
        {"path outside the folder", 1, kNewer, QDir(dir).absoluteFilePath("../morvik32_" + QString::number(kNewer) + ".exe"), Both, 0, true},
        {"this very build", 1, util::build::kVersionCode, installer, None, 0, false},
        {"an older build", 2, util::build::kVersionCode - 1, installer, None, 0, false},
        {"installer now a link to another program", 2, kNewer, installer, Both, 0, true, LinkToAProgram},
        {"installer now a 24-byte script", 1, kNewer, installer, Both, 0, true, ShortScript},
        {"installer now other bytes of the same size", 1, kNewer, installer, Both, 0, true, SameSizeOtherBytes},
        {"marker without the check", 2, kNewer, installer, Both, 0, true, MarkerWithoutCheck},
    };
    const QString program = QDir(dir).absoluteFilePath("../other_program");
    writeFile(program, installerBytes);
    // The check holds the lower-case hex MD5 and the byte size of installerBytes.
    const update::InstallerCheck checked{QString::fromLatin1(QCryptographicHash::hash(installerBytes, QCryptographicHash::Md5).toHex()),
                                         installerBytes.size()};
    for (const Case& c : cases) {
        // Each case starts from an empty folder so the previous case's files cannot satisfy it.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QString error;
        if (c.files & Installer)
            writeFile(c.appName, installerBytes);
        if (c.files & Marker) {
            if (c.tamper == MarkerWithoutCheck)
                ASSERT_TRUE(update::writeMarker(c.appName, "t", "c", &error));
            else
                ASSERT_TRUE(update::writeMarker(c.appName, "t", "c", checked, &error));
        }
        // Tampering happens after the marker recorded the check, so the installer now differs from
        // what was checked: a link, a shorter file, or the same size with one byte changed.
        if (c.tamper == LinkToAProgram) {
            QFile::remove(c.appName);
            ASSERT_TRUE(QFile::link(program, c.appName));
        } else if (c.tamper == ShortScript) {
            writeFile(c.appName, "#!/bin/sh\necho replaced\n");
        } else if (c.tamper == SameSizeOtherBytes) {
            QByteArray other = installerBytes;
            other[100] = 'X';
            writeFile(c.appName, other);
        }
        // A leftover partial download that shows whether cleanup ran: cleared cases must remove
        // it, the others must keep it.
        writeFile(dir + "/morvik32_1.exe.tmp", "leftover");
        record->updateLevel = c.level;
        record->updateVersionCode = c.versionCode;
        record->updateAppName = c.appName;
        // save() stores the record, so clearing can be verified both in memory and in the stored
        // SETTING values.
        record->save();

        EXPECT_EQ(update::waitingUpdateLevel(record, dir), c.expected) << c.name;
        if (c.cleared) {
            EXPECT_EQ(record->updateLevel, 0) << c.name;
            EXPECT_EQ(record->updateVersionCode, 0) << c.name;
            EXPECT_EQ(record->updateAppName, QString()) << c.name;
            EXPECT_EQ(util::config::value("SETTING", "updateVersionCode").toInt(), 0) << c.name;
            EXPECT_EQ(util::config::value("SETTING", "updateAppName").toString(), QString()) << c.name;
            // Links are never cleaned (what they point to is not ours to judge).
            EXPECT_TRUE(QDir(dir).entryList({"morvik32_*"}, QDir::Files | QDir::NoSymLinks).isEmpty()) << c.name;
        } else {
            EXPECT_EQ(record->updateLevel, c.level) << c.name;
            EXPECT_EQ(record->updateVersionCode, c.versionCode) << c.name;
            EXPECT_EQ(record->updateAppName, c.appName) << c.name;
            // Cases kept intact must leave the leftover too, so a newer-version offer or an older
            // build triggers no cleanup.
            EXPECT_TRUE(QFileInfo::exists(dir + "/morvik32_1.exe.tmp")) << c.name;
        }
        // Removed by path because the outside-folder case writes where the next removeRecursively
        // of dir does not reach.
        QFile::remove(c.appName);
        QFile::remove(c.appName + ".log");
    }
    QFile::remove(program);
}

// The marker with the check: the texts' bytes are the format's, the check
// follows them and is read back; readers of the texts see the two texts.
TEST_F(UpdateFiles, MarkerKeepsTheCheckAfterTheTexts)
{
    const QString installer = update::installerPath(dir, kNewer);
    QString error;
    ASSERT_TRUE(update::writeMarker(installer, "发现新版本", "1. 更快", &error));
    const QByteArray plain = readAll(installer + ".log");
    // The upper-case half of this digest comes back lower-case below, so the check's digest is
    // normalised.
    ASSERT_TRUE(update::writeMarker(installer, "发现新版本", "1. 更快", {"0123456789ABCDEF0123456789abcdef", 5}, &error));
    const QByteArray withCheck = readAll(installer + ".log");
    // The check is appended after the plain texts, so readMarker still returns just the two texts.
    EXPECT_TRUE(withCheck.startsWith(plain));
    EXPECT_GT(withCheck.size(), plain.size());
    QStringList items;
    ASSERT_TRUE(update::readMarker(installer + ".log", &items, &error));
    EXPECT_EQ(items, QStringList({"发现新版本", "1. 更快"}));
    update::InstallerCheck check;
    ASSERT_TRUE(update::readMarkerCheck(installer + ".log", &check));
    EXPECT_EQ(check.md5, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(check.size, 5);
    // Rewriting the plain marker shows that a marker without the appended check yields no check.
    writeFile(installer + ".log", plain);
    EXPECT_FALSE(update::readMarkerCheck(installer + ".log", &check));
}

} // namespace
