#include "crash_upload.h"

#include "md5.h"
#include "service_config.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace korrin::crash {
namespace {

const QByteArray kCrlf = QByteArrayLiteral("\r\n");

size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, static_cast<int>(size * count));
    return size * count;
}

struct CurlDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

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
    if (!info.isFile())
        return false;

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < 0 || size > std::numeric_limits<qint32>::max())
        return false;
    *contents = file.readAll();
    return contents->size() == size;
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

    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return false;

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return false;

    const QByteArray boundary = GenerateBoundary();
    QByteArray body;
    if (!GenerateRequestBody(parameters, files, boundary, &body))
        return false;
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, RequestHeader(boundary).constData()));
    // curl would otherwise hold the body back for a "100 Continue".
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    const QByteArray target = url.toUtf8();
    CURL* h = curl.get();
    QByteArray reply;
    const bool set_up = curl_easy_setopt(h, CURLOPT_URL, target.constData()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_USERAGENT, Uploader::kUserAgent) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_COOKIEFILE, nullptr) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply) == CURLE_OK;
    if (!set_up)
        return false;

    if (timeout_ms) {
        // Sending: the connection must come up in time; receiving: a stall
        // (no byte for that long) ends the exchange.
        const long ms = *timeout_ms;
        if (curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms) != CURLE_OK)
            std::fputs("Could not unset send timeout, continuing...\n", stderr);
        // curl judges stalls over a window of seconds, so the whole exchange
        // is also bounded: one limit for sending and one for receiving.
        const long seconds = ms <= 0 ? 1 : (ms + 999) / 1000;
        if (curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) != CURLE_OK
            || curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds) != CURLE_OK
            || curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 2 * ms) != CURLE_OK)
            std::fputs("Could not unset receive timeout, continuing...\n", stderr);
    }

    // A reply shorter than its announced length ends as a transfer error.
    const CURLcode result = curl_easy_perform(h);
    long code = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0 && status)
        *status = static_cast<int>(code);
    if (result != CURLE_OK || code != 200)
        return false;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0
        && announced != static_cast<curl_off_t>(reply.size()))
        return false;
    if (response)
        *response = QString::fromUtf8(reply);
    return true;
}

} // namespace korrin::crash
