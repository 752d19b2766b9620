#include "log.h"

#include "paths.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTextStream>

namespace util::log {
namespace {

QMutex g_log_mutex;
std::function<QDateTime()> g_clock;

QString padded(const QString& piece, int width)
{
    return piece.size() >= width ? piece : piece + QString(width - piece.size(), QLatin1Char(' '));
}

QString level_text(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug:");
    case QtWarningMsg: return QStringLiteral("Warning:");
    case QtCriticalMsg: return QStringLiteral("Critical:");
    case QtFatalMsg: return QStringLiteral("Fatal:");
    case QtInfoMsg: break;
    }
    return {};
}

QDateTime now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

} // namespace

QString format_line(const QDateTime& when, QtMsgType type, const char* file, int line, const QString& message)
{
    QString name;
    if (file && *file) {
        name = QString::fromUtf8(file);
        const int cut = qMax(name.lastIndexOf('/'), name.lastIndexOf('\\'));
        if (cut >= 0)
            name = name.mid(cut + 1);
    }
    QString out;
    out += padded(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), 23);
    out += padded(QStringLiteral("File:") + name, 40);
    out += padded(QStringLiteral("Line:") + QString::number(line), 12);
    out += padded(level_text(type), 10);
    out += message;
    return out;
}

QString mask_secrets(const QString& text)
{
    // The value may not itself be the next key: after an empty value
    // ("token: sid: x") the white space would otherwise pull in "sid:" as the
    // value and leave the secret behind it in clear.
    static const QRegularExpression re(
        QStringLiteral("\\b(sid|token|acctoken|accessToken|sign|password|passwd)(=|\"\\s*:\\s*\"|:\\s*)"
                       "(?!(?:sid|token|acctoken|accessToken|sign|password|passwd)(?:=|:))([^&\\s\"]+)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!text.contains(re))
        return text;
    QString out = text;
    out.replace(re, QStringLiteral("\\1\\2***"));
    return out;
}

QString file_for(const QDate& day)
{
    return util::path::log_dir() + "/" + day.toString(QStringLiteral("yyyy-MM-dd")) + ".log";
}

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QMutexLocker lock(&g_log_mutex);
    const QString text = mask_secrets(message);
    const QDateTime when = now();
    const QString line = format_line(when, type, context.file, context.line, text);

    QFile file(file_for(when.date()));
    const bool existed = file.exists();
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!existed)
            platform::paths::make_private(QFile::encodeName(file.fileName()).toStdString(), false);
        // Raw bytes: the line ends stay CR LF on every system.
        file.write(line.toUtf8());
        file.write("\r\n");
        file.close();
    }
    platform::paths::debug_output((text + QLatin1Char('\n')).toStdString());
}

void set_clock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&g_log_mutex);
    g_clock = std::move(clock);
}

} // namespace util::log
