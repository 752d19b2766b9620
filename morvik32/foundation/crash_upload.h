#pragma once
// Sending a crash dump to the service's upload endpoint: a signed
// multipart/form-data POST. Runs in the crash reporter process, synchronously.
#include <QByteArray>
#include <QString>

#include <map>
#include <utility>

namespace korrin::crash {

// Field name -> value, sent in ascending name order.
using UploadParameters = std::map<QString, QString>;
// Part name -> (file name to announce, path to read), ascending part order.
using UploadFiles = std::map<QString, std::pair<QString, QString>>;

class Uploader
{
public:
    static Uploader& instance();

    // True when the service accepted the dump.
    bool upload(const QString& app, const QString& version, const QString& platform, const QString& dump_path);

    // 32 lower-case hex digits over file name, app, version, key, platform.
    QString make_sign(const QString& app, const QString& version, const QString& platform,
                      const QString& file_name) const;

    // The form's fixed pair and names.
    static constexpr const char* kFormatKey = "f";
    static constexpr const char* kFormatValue = "json";
    static constexpr const char* kUserAgent = "Korrin/1.0 (Windows)";
    static constexpr int kTimeoutMs = 30000;

private:
    Uploader() = default;
};

class HttpUpload
{
public:
    // POSTs the form to `url` (http or https only). `timeout_ms` (may be
    // null) limits connecting and each stall of sending or receiving.
    // True when the exchange ended with status 200 and the whole reply was
    // read; `response` then holds the reply as text.
    static bool SendRequest(const QString& url, const UploadParameters& parameters, const UploadFiles& files,
                            const int* timeout_ms, QString* response, int* status);

    // Pieces of the request, open for tests.
    static bool CheckParameters(const UploadParameters& parameters);
    // 27 hyphens and two rand() values as 8 upper-case hex digits each.
    static QByteArray GenerateBoundary();
    static QByteArray RequestHeader(const QByteArray& boundary);
    static bool GenerateRequestBody(const UploadParameters& parameters, const UploadFiles& files,
                                    const QByteArray& boundary, QByteArray* body);
    // The whole file, or false (unreadable, or larger than 32 bits allow).
    static bool GetFileContents(const QString& path, QByteArray* contents);
};

} // namespace korrin::crash
