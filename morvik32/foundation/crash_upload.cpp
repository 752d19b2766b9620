#include "crash_upload.h"

#include "md5.h"
#include "platform/files.h"
#include "platform/upload.h"
#include "service_config.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace korrin::crash {
namespace {

const QByteArray kCrlf = QByteArrayLiteral("\r\n");

// json11's reading of "code": a missing or non-numeric member reads as 0,
// a number is truncated toward zero.
int reply_code(const std::string& text)
{
    const nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return 0;
    const auto it = reply.find("code");
    if (it == reply.end() || !it->is_number())
        return 0;
    const double code = it->get<double>();
    if (!(code > std::numeric_limits<int>::min() - 1.0 && code < std::numeric_limits<int>::max() + 1.0))
        return code > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    return static_cast<int>(code);
}

} // namespace

Uploader& Uploader::instance()
{
    static Uploader uploader;
    return uploader;
}

QString Uploader::make_sign(const QString& app, const QString& version, const QString& platform,
                            const QString& file_name) const
{
    const QString key = util::service::value(util::service::kCrashSignKey);
    const QString text = file_name + app + version + key + platform;
    return QString::fromStdString(util::md5::hex(text.toUtf8().toStdString()));
}

bool Uploader::upload(const QString& app, const QString& version, const QString& platform, const QString& dump_path)
{
    const QFileInfo info(dump_path);
    const QString file_name = info.fileName();
    const QString sign = make_sign(app, version, platform, file_name);
    // Only a plain file of the user's own; a link put in its place could
    // name anything the user may read.
    const platform::files::Entry entry = platform::files::inspect(QFile::encodeName(dump_path).toStdString());
    if (!entry.exists)
        return false;
    if (!entry.regular || !entry.own) {
        qWarning().noquote() << "crash record not sent:" << file_name
                             << (entry.link ? "is a link" : !entry.regular ? "is not a plain file" : "belongs to another user");
        return false;
    }

    const UploadParameters parameters = {{kFormatKey, kFormatValue}, {"app", app}, {"version", version},
                                         {"platform", platform}, {"sign", sign}};
    const UploadFiles files = {{"file", {file_name, dump_path}}};
    const int timeout = kTimeoutMs;
    QString response;
    int status = 0;
    if (!HttpUpload::SendRequest(util::service::value(util::service::kUploadUrl), parameters, files, &timeout,
                                 &response, &status))
        return false;
    try {
        return reply_code(response.toUtf8().toStdString()) == 0;
    } catch (...) {
        return false;
    }
}

bool HttpUpload::CheckParameters(const UploadParameters& parameters)
{
    for (const auto& p : parameters) {
        if (p.first.isEmpty())
            return false;
        for (const QChar c : p.first)
            if (c.unicode() < 32 || c.unicode() > 127 || c == QLatin1Char('"'))
                return false;
    }
    return true;
}

QByteArray HttpUpload::GenerateBoundary()
{
    // rand() on purpose: the boundary need not be secret, only unlikely in the
    // file, and the program never seeds it.
    const int first = std::rand();
    const int second = std::rand();
    char text[64];
    std::snprintf(text, sizeof text, "---------------------------%08X%08X", static_cast<unsigned>(first),
                  static_cast<unsigned>(second));
    return QByteArray(text);
}

QByteArray HttpUpload::RequestHeader(const QByteArray& boundary)
{
    return "Content-Type: multipart/form-data; boundary=" + boundary;
}

bool HttpUpload::GetFileContents(const QString& path, QByteArray* contents)
{
    // Opened without following a link, and only when it is the user's.
    std::string bytes;
    std::string why;
    if (!platform::files::read_own_file(QFile::encodeName(path).toStdString(),
                                        static_cast<std::uint64_t>(std::numeric_limits<qint32>::max()), &bytes, &why))
        return false;
    *contents = QByteArray::fromStdString(bytes);
    return true;
}

bool HttpUpload::GenerateRequestBody(const UploadParameters& parameters, const UploadFiles& files,
                                     const QByteArray& boundary, QByteArray* body)
{
    if (boundary.isEmpty())
        return false;
    QByteArray out;
    for (const auto& p : parameters) {
        out += "--" + boundary + kCrlf;
        out += "Content-Disposition: form-data; name=\"" + p.first.toUtf8() + "\"" + kCrlf + kCrlf;
        out += p.second.toUtf8() + kCrlf;
    }
    for (const auto& f : files) {
        const QString& part = f.first;
        const QString& announced = f.second.first;
        if (part.isEmpty() || announced.isEmpty())
            return false;
        QByteArray contents;
        if (!GetFileContents(f.second.second, &contents))
            return false;
        out += "--" + boundary + kCrlf;
        out += "Content-Disposition: form-data; name=\"" + part.toUtf8() + "\"; filename=\"" + announced.toUtf8()
            + "\"" + kCrlf;
        out += "Content-Type: application/octet-stream" + kCrlf;
        out += kCrlf;
        out += contents + kCrlf;
    }
    out += "--" + boundary + "--" + kCrlf;
    *body = out;
    return true;
}

bool HttpUpload::SendRequest(const QString& url, const UploadParameters& parameters, const UploadFiles& files,
                             const int* timeout_ms, QString* response, int* status)
{
    if (status)
        *status = 0;
    if (!CheckParameters(parameters))
        return false;
    const QByteArray boundary = GenerateBoundary();
    QByteArray body;
    if (!GenerateRequestBody(parameters, files, boundary, &body))
        return false;

    platform::upload::Request request;
    request.url = url.toStdString();
    request.user_agent = Uploader::kUserAgent;
    request.header = RequestHeader(boundary).toStdString();
    request.body = body.toStdString();
    if (timeout_ms)
        request.timeout_ms = *timeout_ms;
    platform::upload::Reply reply;
    const bool ok = platform::upload::post(request, reply);
    if (status)
        *status = reply.status;
    if (!ok)
        return false;
    if (response)
        *response = QString::fromStdString(reply.body);
    return true;
}

} // namespace korrin::crash
