/*
 * Declares the single wrapper object that exposes the live-video library's entries as member
 * functions. A private constructor and the static instance() keep it to one object, which owns an
 * OpenNetStreamPrivate holding the resolved pointers. Session ids that AllocSession or
 * AllocSessionEx return are the handle the playback, sound, talk and PTZ members take back.
 */
#pragma once
// The client's only door to the live-video library: loads it once from the
// program's folder, resolves its entries and offers one member per entry,
// taking texts as QStrings. Used from the GUI thread only.
#include "open_sdk_c_api.h"

#include <QObject>
#include <QString>

#include <string>

// Defined only in the .cpp, so this header needs no entry pointer types.
class OpenNetStreamPrivate;

class OpenNetStream : public QObject
{
    Q_OBJECT
public:
    // The process-wide instance, created (and the library loaded) on the
    // first call. A library that cannot be loaded ends the process after an
    // error box.
    static OpenNetStream* instance();

    // Where the library is loaded from; takes effect only before the first
    // instance() call. Default: "libOpenNetStream.so" in the program's folder.
    static void setLibraryPath(const QString& path);
    // Static, so it can be read before instance() loads anything. It gives the set path when one
    // is set, else the default.
    static QString libraryPath();

    // Deletes only d; the QLibrary goes with the QObject parent.
    ~OpenNetStream() override;

    // Every member returns -1 (a text member an empty text) when its entry
    // is missing from the library.
    int InitLib(const QString& authAddress, const QString& platformAddress, const QString& appKey);
    // Pairs with InitLib and takes no arguments.
    int FiniLib();
    // These two differ only in the index passed to one SetLoginParams entry. They return nothing,
    // so a missing entry leaves no trace.
    void SetLoginParams1(const QString& value);
    void SetLoginParams2(const QString& value);
    // Both query one GetLoginResponseParams entry, with index 3 or 4, and return its int as it is.
    int GetLoginResponseParams3();
    int GetLoginResponseParams4();
    // Both take no arguments and call one SetConfigInfo entry with a fixed index and the value 1.
    int SetConfigInfo1();
    int SetConfigInfo2();
    int SetAccessToken(const QString& token);
    // The session id handed out by the library (empty on failure).
    QString AllocSession(OpenSDK_MessageHandler handler, void* user, int flag1, int flag2);
    // Same contract as AllocSession without the two flags.
    QString AllocSessionEx(OpenSDK_MessageHandler handler, void* user);
    // Takes a session id as AllocSession returned it.
    int FreeSession(const QString& session);
    int SetVideoLevel(const QString& serial, int channel, int level);
    int StartRealPlay(const QString& session, int window, const QString& cameraId, const QString& token,
                      int videoLevel, const QString& safeKey, const QString& appKey);
    // 0 when playing started.
    int StartRealPlayEx(const QString& session, int window, const QString& serial, int channel,
                        const QString& safeKey);
    int StopRealPlay(const QString& session);
    int StopRealPlayEx(const QString& session);
    int StartPlayBack(const QString& session, int window, const QString& cameraId, const QString& token,
                      const QString& safeKey, const QString& startTime, const QString& stopTime);
    int StartPlayBackEx(const QString& session, int window, const QString& serial, int channel,
                        const QString& safeKey, const QString& startTime, const QString& stopTime);
    int PlayBackResume(const QString& session);
    int PlayBackPause(const QString& session);
    int StopPlayBack(const QString& session);
    int StopPlayBackEx(const QString& session);
    // cb and user are forwarded unchanged and not owned by the wrapper.
    int SetDataCallBack(const QString& session, OpenSDK_DataCallBack cb, void* user);
    int StartSearch(const QString& session, const QString& cameraId, const QString& token, const QString& startTime,
                    const QString& stopTime);
    int StartSearchEx(const QString& session, const QString& serial, int channel, const QString& startTime,
                      const QString& stopTime);
    // osdTime points to caller memory laid out as the library expects.
    int GetOSDTime(const QString& session, void* osdTime);
    int OpenSound(const QString& session);
    int CloseSound(const QString& session);
    int GetVolume(const QString& session);
    // volume is unsigned short, so callers pass a value from 0 to 65535.
    int SetVolume(const QString& session, unsigned short volume);
    int StartVoiceTalk(const QString& session, const QString& cameraId, const QString& token);
    int StartVoiceTalkEx(const QString& session, const QString& serial, int channel);
    int StopVoiceTalk(const QString& session);
    int CapturePicture(const QString& session, const QString& fileName);
    // The token handed out by the library; its buffer is not given back.
    QString Mid_Login();
    int Mid_Device_Add(const QString& token);
    int Mid_Device_Oper(const QString& token, const QString& deviceId);
    // The Data_Get, GetCameraInfo, GetSingleDeviceInfo, RequestPassThrough and
    // Data_GetDevDetailInfo members return the library's buffer and its length through buffer and
    // length, untouched by the wrapper.
    int Data_GetDevList(const QString& token, int pageStart, int pageSize, void** buffer, int* length);
    int Data_GetDeviceInfo(const QString& token, const QString& serial, void** buffer, int* length);
    int Data_GetAlarmList(const QString& token, const QString& cameraId, const QString& startTime,
                          const QString& endTime, int alarmType, int status, int pageStart, int pageSize,
                          void** buffer, int* length);
    int Data_GetAlarmListEx(const QString& token, const QString& serial, int channel, const QString& startTime,
                            const QString& endTime, int alarmType, int status, int pageStart, int pageSize,
                            void** buffer, int* length);
    int Data_SetAlarmRead(const QString& token, const QString& alarmId);
    int Data_DeleteDevice(const QString& token, const QString& deviceId);
    // The member the wrapper itself uses to give library buffers back.
    int Data_Free(void* buffer);
    // handler, statusHandler and user are handed to the library in a single call.
    int Alarm_SetMsgCallBack(OpenSDK_Alarm_MessageHandler handler, OpenSDK_Alarm_StatusHandler statusHandler,
                             void* user);
    int Alarm_SetTransparentCallBack(OpenSDK_Alarm_MessageHandler handler, void* user);
    int Alarm_StartRecv(const QString& token);
    int Alarm_StopRecv();
    int PTZCtrl(const QString& session, const QString& token, const QString& cameraId, int command, int action,
                int speed);
    int PTZCtrlEx(const QString& session, const QString& serial, int channel, int command, int action, int speed);
    int DevDefence(const QString& session, const QString& token, const QString& cameraId, int type, int status,
                   int actor);
    int DevDefenceByDev(const QString& session, const QString& serial, int channel, int type, int status,
                        int actor);
    int DevDefenceEx(const QString& session, const QString& serial, int channel, int type, int status, int actor);
    int GetAccessTokenSmsCode(const QString& sign);
    int VerifyAccessTokenSmsCode(const QString& smsCode, const QString& userId, const QString& phoneNumber,
                                 const QString& appKey);
    int GetHdSignSmsCode(const QString& token, const QString& sign);
    int VerifyHdSignSmsCode(const QString& token, const QString& smsCode, const QString& userId,
                            const QString& appKey);
    int UpdateCameraInfoToLocal(const QString& cameraId, const QString& serial, int channel, int encrypted);
    int GetCameraInfo(const QString& cameraId, void** buffer, int* length);
    int Data_GetDevDetailInfo(const QString& serial, int channel, void** buffer, int* length);
    int RequestPassThrough(const QString& request, void** buffer, int* length);
    int GetSingleDeviceInfo(const QString& serial, void** buffer, int* length);
    int DefenceDeviceBySerial(const QString& serial, int defence);
    int AddDevice(const QString& serial, const QString& validateCode);
    int GetAuthSmsOfYSService(const QString& phoneNumber);
    int OpenYSService(const QString& phoneNumber, const QString& smsCode);
    int Push_SetAlarmCallBack(OpenSDK_Push_MessageHandler handler, void* user);
    int Push_SetDeviceStatusCallBack(OpenSDK_Push_MessageHandler handler, void* user);
    int Push_SetTransparentChannelCallBack(OpenSDK_Push_MessageHandler handler, void* user);
    int Push_StartRecv(const QString& token);
    int Push_StartRecvEx(const QString& token, const QString& appKey);
    int Push_StopRecv();
    // source is not converted, unlike the text arguments; only safeKey goes through UTF-8.
    int DecryptPicture(char* source, int sourceLength, const QString& safeKey, char** target, int* targetLength);
    // uri, header and body go as UTF-8; response and length come back from the library.
    int HttpSendWithWait(const QString& uri, const QString& header, const QString& body, char** response,
                         int* length);
    // Returns -1 also when the entry itself is missing.
    int GetLastErrorCode();
    // Empty when the entry is missing or the library gives no text.
    std::string GetLastErrorDesc();

private:
    // Reachable only through instance(); it loads the library and resolves the entries.
    OpenNetStream();
    // Owned by this object and deleted in the destructor.
    OpenNetStreamPrivate* d;
};
