/*
 * Wraps the live-video shared library behind one lazily created OpenNetStream object. The
 * constructor loads the library from libraryPath() and looks up every entry by its "OpenSDK_" name
 * into function pointers kept in OpenNetStreamPrivate. Each public member turns its QString
 * arguments into temporary UTF-8 buffers and goes through OPEN_SDK_CALL, which falls back to -1
 * for an entry the library lacks. Members that receive a text buffer from the library copy it into
 * a QString as Latin-1 and hand the buffer back through Data_Free. setLibraryPath only matters
 * when it is called before the first instance().
 */
#include "open_net_stream.h"

#include "foundation/paths.h"

#include <QLibrary>
#include <QMessageBox>
#include <QtDebug>

#include <cstdlib>

// Holds the resolved entry points and the loaded library. The public header only forward-declares
// it, so the list of pointer types stays out of it.
class OpenNetStreamPrivate
{
public:
    explicit OpenNetStreamPrivate(OpenNetStream* owner) : q(owner) {}

    // Back-pointer to the owning wrapper, set once at construction.
    OpenNetStream* q;
// Each entry listed by OPEN_SDK_ENTRIES becomes a pointer of its OpenSDK_<Name>_t type. It starts
// null, so an entry the library does not export stays null and OPEN_SDK_CALL sees it as missing.
#define OPEN_SDK_FIELD(Name) OpenSDK_##Name##_t Name = nullptr;
    OPEN_SDK_ENTRIES(OPEN_SDK_FIELD)
#undef OPEN_SDK_FIELD
    QLibrary* library = nullptr;
};

namespace {

// Created by the first instance() call. Nothing in this file deletes it, and it has no locking, so
// two first calls made at the same time could each create one.
OpenNetStream* g_instance = nullptr;

// A function-local static, so the path exists even when setLibraryPath runs during another file's
// static initialisation. It is read only through libraryPath().
QString& configuredPath()
{
    static QString path;
    return path;
}

// The UTF-8 bytes of a text, alive for the full expression of the call.
std::string u8(const QString& text)
{
    // toStdString gives UTF-8. The returned temporary lives until the end of the full expression,
    // so c_str() stays valid for the whole entry call and is dead once the call returns.
    return text.toStdString();
}

// A text the library handed out, read as Latin-1 (empty when none).
QString latin1(const char* text)
{
    // A null pointer gives an empty QString rather than a crash. Bytes are taken one-to-one as
    // Latin-1, not decoded as UTF-8.
    return text ? QString::fromLatin1(text) : QString();
}

} // namespace

// Calls an entry when it resolved, else gives -1.
#define OPEN_SDK_CALL(Name, ...) (d->Name ? d->Name(__VA_ARGS__) : -1)

// Every member reaches the library through this object, so the library is loaded at the first use
// and not at program start.
OpenNetStream* OpenNetStream::instance()
{
    if (!g_instance)
        g_instance = new OpenNetStream();
    return g_instance;
}

// Only stores the path. An instance that already exists has already loaded its library and does
// not see the change.
void OpenNetStream::setLibraryPath(const QString& path)
{
    configuredPath() = path;
}

QString OpenNetStream::libraryPath()
{
    // Any non-empty path set earlier wins over the default, with no check that the file exists.
    if (!configuredPath().isEmpty())
        return configuredPath();
    // For example, an exe_dir() of "/opt/live" gives "/opt/live/libOpenNetStream.so".
    return QString::fromStdString(util::path::exe_dir()) + "/libOpenNetStream.so";
}

// d is created before the library loads, so the entry pointers are already null if resolving stops
// partway.
OpenNetStream::OpenNetStream() : d(new OpenNetStreamPrivate(this))
{
    // An absolute path, so the library is never picked up from elsewhere.
    d->library = new QLibrary(libraryPath(), this);
    // A failed load is treated as fatal; no member can work without the library.
    if (!d->library->load()) {
        // The box has no parent, so it can be shown before any window exists. The library's own
        // error text is its body.
        QMessageBox::critical(nullptr, QStringLiteral("载入OpenNetStream.dll失败"), d->library->errorString(),
                              QMessageBox::Ok);
        // Ends the process here with status -1, seen as 255 by the parent process on POSIX.
        exit(-1);
    }
// QLibrary::resolve returns nullptr for a missing symbol. A library that lacks some entries still
// loads, and only those members fall back to -1.
#define OPEN_SDK_RESOLVE(Name) \
    d->Name = reinterpret_cast<OpenSDK_##Name##_t>(d->library->resolve("OpenSDK_" #Name));
    OPEN_SDK_RESOLVE_ORDER(OPEN_SDK_RESOLVE)
#undef OPEN_SDK_RESOLVE
}

OpenNetStream::~OpenNetStream()
{
    // The QLibrary is a QObject child of this object, so Qt deletes it with the wrapper; only d
    // needs an explicit delete here.
    delete d;
}

int OpenNetStream::InitLib(const QString& authAddress, const QString& platformAddress, const QString& appKey)
{
    // All three u8 temporaries live until InitLib returns, so the library gets three valid UTF-8
    // pointers at once.
    return OPEN_SDK_CALL(InitLib, u8(authAddress).c_str(), u8(platformAddress).c_str(), u8(appKey).c_str());
}

int OpenNetStream::FiniLib() { return OPEN_SDK_CALL(FiniLib); }

// The 1 and 2 passed to the same SetLoginParams entry are the only difference between these two
// members. Their results are dropped, so a missing entry fails silently.
void OpenNetStream::SetLoginParams1(const QString& value) { OPEN_SDK_CALL(SetLoginParams, 1, u8(value).c_str()); }
void OpenNetStream::SetLoginParams2(const QString& value) { OPEN_SDK_CALL(SetLoginParams, 2, u8(value).c_str()); }
// The same pattern repeats: one GetLoginResponseParams entry queried with 3 or 4, and
// SetConfigInfo called with (1, 1) or (2, 1).
int OpenNetStream::GetLoginResponseParams3() { return OPEN_SDK_CALL(GetLoginResponseParams, 3); }
int OpenNetStream::GetLoginResponseParams4() { return OPEN_SDK_CALL(GetLoginResponseParams, 4); }
int OpenNetStream::SetConfigInfo1() { return OPEN_SDK_CALL(SetConfigInfo, 1, 1); }
int OpenNetStream::SetConfigInfo2() { return OPEN_SDK_CALL(SetConfigInfo, 2, 1); }

int OpenNetStream::SetAccessToken(const QString& token)
{
    return OPEN_SDK_CALL(SetAccessToken, u8(token).c_str());
}

// Checked here rather than left to OPEN_SDK_CALL, because this member returns a text and not -1.
QString OpenNetStream::AllocSession(OpenSDK_MessageHandler handler, void* user, int flag1, int flag2)
{
    if (!d->AllocSession)
        return QString();
    char* session = nullptr;
    int length = 0;
    // The entry's return code and the length it reports are both ignored. Success is judged only
    // by whether session was filled in.
    d->AllocSession(handler, user, &session, &length, flag1, flag2);
    // The text is copied before the buffer is freed, so the QString does not point into library
    // memory.
    const QString id = latin1(session);
    // Goes through the Data_Free member, so this is a no-op returning -1 when the library lacks
    // that entry.
    Data_Free(session);
    return id;
}

QString OpenNetStream::AllocSessionEx(OpenSDK_MessageHandler handler, void* user)
{
    if (!d->AllocSessionEx)
        return QString();
    char* session = nullptr;
    int length = 0;
    d->AllocSessionEx(handler, user, &session, &length);
    const QString id = latin1(session);
    // The library's buffer goes back even when it stayed null.
    Data_Free(session);
    return id;
}

// The session id goes back as UTF-8 from the QString that AllocSession built from Latin-1. Ids
// with bytes above 0x7F would not come back byte for byte.
int OpenNetStream::FreeSession(const QString& session) { return OPEN_SDK_CALL(FreeSession, u8(session).c_str()); }

int OpenNetStream::SetVideoLevel(const QString& serial, int channel, int level)
{
    return OPEN_SDK_CALL(SetVideoLevel, u8(serial).c_str(), channel, level);
}

int OpenNetStream::StartRealPlay(const QString& session, int window, const QString& cameraId, const QString& token,
                                 int videoLevel, const QString& safeKey, const QString& appKey)
{
    // Seven arguments in the entry's order; the ints window and videoLevel pass through unchanged.
    return OPEN_SDK_CALL(StartRealPlay, u8(session).c_str(), window, u8(cameraId).c_str(), u8(token).c_str(),
                         videoLevel, u8(safeKey).c_str(), u8(appKey).c_str());
}

int OpenNetStream::StartRealPlayEx(const QString& session, int window, const QString& serial, int channel,
                                   const QString& safeKey)
{
    return OPEN_SDK_CALL(StartRealPlayEx, u8(session).c_str(), window, u8(serial).c_str(), channel,
                         u8(safeKey).c_str());
}

int OpenNetStream::StopRealPlay(const QString& session) { return OPEN_SDK_CALL(StopRealPlay, u8(session).c_str()); }

int OpenNetStream::StopRealPlayEx(const QString& session)
{
    return OPEN_SDK_CALL(StopRealPlayEx, u8(session).c_str());
}

int OpenNetStream::StartPlayBack(const QString& session, int window, const QString& cameraId, const QString& token,
                                 const QString& safeKey, const QString& startTime, const QString& stopTime)
{
    return OPEN_SDK_CALL(StartPlayBack, u8(session).c_str(), window, u8(cameraId).c_str(), u8(token).c_str(),
                         u8(safeKey).c_str(), u8(startTime).c_str(), u8(stopTime).c_str());
}

int OpenNetStream::StartPlayBackEx(const QString& session, int window, const QString& serial, int channel,
                                   const QString& safeKey, const QString& startTime, const QString& stopTime)
{
    return OPEN_SDK_CALL(StartPlayBackEx, u8(session).c_str(), window, u8(serial).c_str(), channel,
                         u8(safeKey).c_str(), u8(startTime).c_str(), u8(stopTime).c_str());
}

int OpenNetStream::PlayBackResume(const QString& session)
{
    return OPEN_SDK_CALL(PlayBackResume, u8(session).c_str());
}

int OpenNetStream::PlayBackPause(const QString& session) { return OPEN_SDK_CALL(PlayBackPause, u8(session).c_str()); }
int OpenNetStream::StopPlayBack(const QString& session) { return OPEN_SDK_CALL(StopPlayBack, u8(session).c_str()); }

int OpenNetStream::StopPlayBackEx(const QString& session)
{
    return OPEN_SDK_CALL(StopPlayBackEx, u8(session).c_str());
}

int OpenNetStream::SetDataCallBack(const QString& session, OpenSDK_DataCallBack cb, void* user)
{
    // cb and user go to the library as they are. The caller must keep user alive for as long as
    // the library may call cb.
    return OPEN_SDK_CALL(SetDataCallBack, u8(session).c_str(), cb, user);
}

int OpenNetStream::StartSearch(const QString& session, const QString& cameraId, const QString& token,
                               const QString& startTime, const QString& stopTime)
{
    return OPEN_SDK_CALL(StartSearch, u8(session).c_str(), u8(cameraId).c_str(), u8(token).c_str(),
                         u8(startTime).c_str(), u8(stopTime).c_str());
}

int OpenNetStream::StartSearchEx(const QString& session, const QString& serial, int channel,
                                 const QString& startTime, const QString& stopTime)
{
    return OPEN_SDK_CALL(StartSearchEx, u8(session).c_str(), u8(serial).c_str(), channel, u8(startTime).c_str(),
                         u8(stopTime).c_str());
}

// osdTime is an untyped out-pointer whose layout the library defines; the wrapper neither
// allocates nor checks it.
int OpenNetStream::GetOSDTime(const QString& session, void* osdTime)
{
    return OPEN_SDK_CALL(GetOSDTime, u8(session).c_str(), osdTime);
}

int OpenNetStream::OpenSound(const QString& session) { return OPEN_SDK_CALL(OpenSound, u8(session).c_str()); }
int OpenNetStream::CloseSound(const QString& session) { return OPEN_SDK_CALL(CloseSound, u8(session).c_str()); }
int OpenNetStream::GetVolume(const QString& session) { return OPEN_SDK_CALL(GetVolume, u8(session).c_str()); }

int OpenNetStream::SetVolume(const QString& session, unsigned short volume)
{
    // volume keeps its unsigned short type through the call.
    return OPEN_SDK_CALL(SetVolume, u8(session).c_str(), volume);
}

int OpenNetStream::StartVoiceTalk(const QString& session, const QString& cameraId, const QString& token)
{
    return OPEN_SDK_CALL(StartVoiceTalk, u8(session).c_str(), u8(cameraId).c_str(), u8(token).c_str());
}

int OpenNetStream::StartVoiceTalkEx(const QString& session, const QString& serial, int channel)
{
    return OPEN_SDK_CALL(StartVoiceTalkEx, u8(session).c_str(), u8(serial).c_str(), channel);
}

int OpenNetStream::StopVoiceTalk(const QString& session) { return OPEN_SDK_CALL(StopVoiceTalk, u8(session).c_str()); }

int OpenNetStream::CapturePicture(const QString& session, const QString& fileName)
{
    return OPEN_SDK_CALL(CapturePicture, u8(session).c_str(), u8(fileName).c_str());
}

// Returns an empty text both when the entry is missing and when the library gives no token.
QString OpenNetStream::Mid_Login()
{
    if (!d->Mid_Login)
        return QString();
    char* token = nullptr;
    int length = 0;
    // As with AllocSession, the return code and the length are not looked at.
    d->Mid_Login(&token, &length);
    // The token itself never reaches the log.
    qDebug() << "OpenSDK_Mid_Login token:" << (token ? "***" : "");
    const QString text = latin1(token);
    // The library's buffer, given back as every other one.
    if (token)
        Data_Free(token);
    // text is a copy made before the buffer went back, so it stays valid.
    return text;
}

int OpenNetStream::Mid_Device_Add(const QString& token) { return OPEN_SDK_CALL(Mid_Device_Add, u8(token).c_str()); }

int OpenNetStream::Mid_Device_Oper(const QString& token, const QString& deviceId)
{
    return OPEN_SDK_CALL(Mid_Device_Oper, u8(token).c_str(), u8(deviceId).c_str());
}

// buffer and length pass straight through. Whatever the library writes to *buffer reaches the
// caller untouched, and this wrapper frees nothing for these Data_Get and Get* members.
int OpenNetStream::Data_GetDevList(const QString& token, int pageStart, int pageSize, void** buffer, int* length)
{
    return OPEN_SDK_CALL(Data_GetDevList, u8(token).c_str(), pageStart, pageSize, buffer, length);
}

int OpenNetStream::Data_GetDeviceInfo(const QString& token, const QString& serial, void** buffer, int* length)
{
    return OPEN_SDK_CALL(Data_GetDeviceInfo, u8(token).c_str(), u8(serial).c_str(), buffer, length);
}

int OpenNetStream::Data_GetAlarmList(const QString& token, const QString& cameraId, const QString& startTime,
                                     const QString& endTime, int alarmType, int status, int pageStart, int pageSize,
                                     void** buffer, int* length)
{
    return OPEN_SDK_CALL(Data_GetAlarmList, u8(token).c_str(), u8(cameraId).c_str(), u8(startTime).c_str(),
                         u8(endTime).c_str(), alarmType, status, pageStart, pageSize, buffer, length);
}

int OpenNetStream::Data_GetAlarmListEx(const QString& token, const QString& serial, int channel,
                                       const QString& startTime, const QString& endTime, int alarmType, int status,
                                       int pageStart, int pageSize, void** buffer, int* length)
{
    return OPEN_SDK_CALL(Data_GetAlarmListEx, u8(token).c_str(), u8(serial).c_str(), channel, u8(startTime).c_str(),
                         u8(endTime).c_str(), alarmType, status, pageStart, pageSize, buffer, length);
}

int OpenNetStream::Data_SetAlarmRead(const QString& token, const QString& alarmId)
{
    return OPEN_SDK_CALL(Data_SetAlarmRead, u8(token).c_str(), u8(alarmId).c_str());
}

int OpenNetStream::Data_DeleteDevice(const QString& token, const QString& deviceId)
{
    return OPEN_SDK_CALL(Data_DeleteDevice, u8(token).c_str(), u8(deviceId).c_str());
}

// Used internally after AllocSession, AllocSessionEx and Mid_Login to hand library buffers back.
int OpenNetStream::Data_Free(void* buffer) { return OPEN_SDK_CALL(Data_Free, buffer); }

int OpenNetStream::Alarm_SetMsgCallBack(OpenSDK_Alarm_MessageHandler handler,
                                        OpenSDK_Alarm_StatusHandler statusHandler, void* user)
{
    // Both handlers and user go to one entry call; the wrapper keeps no copy of them.
    return OPEN_SDK_CALL(Alarm_SetMsgCallBack, handler, statusHandler, user);
}

int OpenNetStream::Alarm_SetTransparentCallBack(OpenSDK_Alarm_MessageHandler handler, void* user)
{
    return OPEN_SDK_CALL(Alarm_SetTransparentCallBack, handler, user);
}

int OpenNetStream::Alarm_StartRecv(const QString& token) { return OPEN_SDK_CALL(Alarm_StartRecv, u8(token).c_str()); }
int OpenNetStream::Alarm_StopRecv() { return OPEN_SDK_CALL(Alarm_StopRecv); }

int OpenNetStream::PTZCtrl(const QString& session, const QString& token, const QString& cameraId, int command,
                           int action, int speed)
{
    return OPEN_SDK_CALL(PTZCtrl, u8(session).c_str(), u8(token).c_str(), u8(cameraId).c_str(), command, action,
                         speed);
}

int OpenNetStream::PTZCtrlEx(const QString& session, const QString& serial, int channel, int command, int action,
                             int speed)
{
    return OPEN_SDK_CALL(PTZCtrlEx, u8(session).c_str(), u8(serial).c_str(), channel, command, action, speed);
}

int OpenNetStream::DevDefence(const QString& session, const QString& token, const QString& cameraId, int type,
                              int status, int actor)
{
    // Only a marker line is logged; no argument values reach the log.
    qDebug() << "Defence By Camera";
    return OPEN_SDK_CALL(DevDefence, u8(session).c_str(), u8(token).c_str(), u8(cameraId).c_str(), type, status,
                         actor);
}

int OpenNetStream::DevDefenceByDev(const QString& session, const QString& serial, int channel, int type, int status,
                                   int actor)
{
    qDebug() << "Defence By Device";
    return OPEN_SDK_CALL(DevDefenceByDev, u8(session).c_str(), u8(serial).c_str(), channel, type, status, actor);
}

int OpenNetStream::DevDefenceEx(const QString& session, const QString& serial, int channel, int type, int status,
                                int actor)
{
    qDebug() << "Defence By Camera";
    return OPEN_SDK_CALL(DevDefenceEx, u8(session).c_str(), u8(serial).c_str(), channel, type, status, actor);
}

int OpenNetStream::GetAccessTokenSmsCode(const QString& sign)
{
    return OPEN_SDK_CALL(GetAccessTokenSmsCode, u8(sign).c_str());
}

int OpenNetStream::VerifyAccessTokenSmsCode(const QString& smsCode, const QString& userId, const QString& phoneNumber,
                                            const QString& appKey)
{
    return OPEN_SDK_CALL(VerifyAccessTokenSmsCode, u8(smsCode).c_str(), u8(userId).c_str(), u8(phoneNumber).c_str(),
                         u8(appKey).c_str());
}

int OpenNetStream::GetHdSignSmsCode(const QString& token, const QString& sign)
{
    return OPEN_SDK_CALL(GetHdSignSmsCode, u8(token).c_str(), u8(sign).c_str());
}

int OpenNetStream::VerifyHdSignSmsCode(const QString& token, const QString& smsCode, const QString& userId,
                                       const QString& appKey)
{
    return OPEN_SDK_CALL(VerifyHdSignSmsCode, u8(token).c_str(), u8(smsCode).c_str(), u8(userId).c_str(),
                         u8(appKey).c_str());
}

int OpenNetStream::UpdateCameraInfoToLocal(const QString& cameraId, const QString& serial, int channel, int encrypted)
{
    return OPEN_SDK_CALL(UpdateCameraInfoToLocal, u8(cameraId).c_str(), u8(serial).c_str(), channel, encrypted);
}

int OpenNetStream::GetCameraInfo(const QString& cameraId, void** buffer, int* length)
{
    return OPEN_SDK_CALL(GetCameraInfo, u8(cameraId).c_str(), buffer, length);
}

int OpenNetStream::Data_GetDevDetailInfo(const QString& serial, int channel, void** buffer, int* length)
{
    return OPEN_SDK_CALL(Data_GetDevDetailInfo, u8(serial).c_str(), channel, buffer, length);
}

int OpenNetStream::RequestPassThrough(const QString& request, void** buffer, int* length)
{
    return OPEN_SDK_CALL(RequestPassThrough, u8(request).c_str(), buffer, length);
}

int OpenNetStream::GetSingleDeviceInfo(const QString& serial, void** buffer, int* length)
{
    return OPEN_SDK_CALL(GetSingleDeviceInfo, u8(serial).c_str(), buffer, length);
}

int OpenNetStream::DefenceDeviceBySerial(const QString& serial, int defence)
{
    return OPEN_SDK_CALL(DefenceDeviceBySerial, u8(serial).c_str(), defence);
}

int OpenNetStream::AddDevice(const QString& serial, const QString& validateCode)
{
    return OPEN_SDK_CALL(AddDevice, u8(serial).c_str(), u8(validateCode).c_str());
}

int OpenNetStream::GetAuthSmsOfYSService(const QString& phoneNumber)
{
    return OPEN_SDK_CALL(GetAuthSmsOfYSService, u8(phoneNumber).c_str());
}

int OpenNetStream::OpenYSService(const QString& phoneNumber, const QString& smsCode)
{
    return OPEN_SDK_CALL(OpenYSService, u8(phoneNumber).c_str(), u8(smsCode).c_str());
}

int OpenNetStream::Push_SetAlarmCallBack(OpenSDK_Push_MessageHandler handler, void* user)
{
    return OPEN_SDK_CALL(Push_SetAlarmCallBack, handler, user);
}

int OpenNetStream::Push_SetDeviceStatusCallBack(OpenSDK_Push_MessageHandler handler, void* user)
{
    return OPEN_SDK_CALL(Push_SetDeviceStatusCallBack, handler, user);
}

int OpenNetStream::Push_SetTransparentChannelCallBack(OpenSDK_Push_MessageHandler handler, void* user)
{
    return OPEN_SDK_CALL(Push_SetTransparentChannelCallBack, handler, user);
}

int OpenNetStream::Push_StartRecv(const QString& token) { return OPEN_SDK_CALL(Push_StartRecv, u8(token).c_str()); }

int OpenNetStream::Push_StartRecvEx(const QString& token, const QString& appKey)
{
    return OPEN_SDK_CALL(Push_StartRecvEx, u8(token).c_str(), u8(appKey).c_str());
}

int OpenNetStream::Push_StopRecv() { return OPEN_SDK_CALL(Push_StopRecv); }

// source is passed as a raw pointer with its length and is not converted. target and targetLength
// are filled by the library.
int OpenNetStream::DecryptPicture(char* source, int sourceLength, const QString& safeKey, char** target,
                                  int* targetLength)
{
    return OPEN_SDK_CALL(DecryptPicture, source, sourceLength, u8(safeKey).c_str(), target, targetLength);
}

// response and length are out-parameters filled by the library and returned to the caller as they
// are.
int OpenNetStream::HttpSendWithWait(const QString& uri, const QString& header, const QString& body, char** response,
                                    int* length)
{
    return OPEN_SDK_CALL(HttpSendWithWait, u8(uri).c_str(), u8(header).c_str(), u8(body).c_str(), response, length);
}

// Like every other int member, a missing entry gives -1, which a caller cannot tell apart from a
// library code of -1.
int OpenNetStream::GetLastErrorCode() { return OPEN_SDK_CALL(GetLastErrorCode); }

// Returns std::string, not QString, so no decoding happens here.
std::string OpenNetStream::GetLastErrorDesc()
{
    if (!d->GetLastErrorDesc)
        return std::string();
    const char* text = d->GetLastErrorDesc();
    // The text is copied into the std::string at once, so the pointer from the library is not kept
    // past this call.
    return text ? std::string(text) : std::string();
}
