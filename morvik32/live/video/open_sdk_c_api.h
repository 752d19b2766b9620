/*
 * Declares, as C function-pointer types, the entry points of a live-video library so that a
 * binding can call each one through a pointer of the matching type. Each type is named
 * OpenSDK_<entry>_t. The two X-macro lists below, visible to C++ only, name every entry by that
 * middle part, so a macro passed as X can paste it into the type, the exported symbol or a member
 * name. One list gives the order in which the binding stores the pointers, the other the order in
 * which they are looked up. Results that are texts or blobs come back through a pointer-to-pointer
 * paired with an int length.
 */
#pragma once
// The flat C interface of the live-video library as this client uses it.
// Shared by the binding and the in-tree stand-in library so both sides
// agree on one definition. Texts are zero-terminated UTF-8; every entry but
// OpenSDK_GetLastErrorDesc returns a 32-bit integer.
#ifdef __cplusplus
extern "C" {
#endif

// Reports of a session, called on the library's own thread.
typedef void (*OpenSDK_MessageHandler)(const char* session_id, unsigned int msg_type, unsigned int error_code,
                                       const char* info, void* user);
// Stream data is registered per session through OpenSDK_SetDataCallBack_t. data is a mutable
// pointer with an explicit length, so it need not be zero-terminated, and user comes back as it
// was given at registration.
typedef void (*OpenSDK_DataCallBack)(unsigned int data_type, char* data, unsigned int length, void* user);
// This handler type serves both OpenSDK_Alarm_SetMsgCallBack_t and
// OpenSDK_Alarm_SetTransparentCallBack_t; content is a text and user returns as registered.
typedef void (*OpenSDK_Alarm_MessageHandler)(const char* content, void* user);
// Passed next to the alarm message handler to OpenSDK_Alarm_SetMsgCallBack_t with the same user
// pointer; status is a signed int, unlike the unsigned codes of the session handler.
typedef void (*OpenSDK_Alarm_StatusHandler)(int status, void* user);
// Shared by the three Push_Set...CallBack entries, each of which registers its own handler and
// user pointer.
typedef void (*OpenSDK_Push_MessageHandler)(const char* content, void* user);

// No entry takes a library handle; setup is given only these three texts, and FiniLib takes
// nothing at all.
typedef int (*OpenSDK_InitLib_t)(const char* auth_address, const char* platform_address, const char* app_key);
typedef int (*OpenSDK_FiniLib_t)(void);
// Login parameters are set and read back by an integer type code; the response getter yields an
// int, not a text.
typedef int (*OpenSDK_SetLoginParams_t)(int type, const char* value);
typedef int (*OpenSDK_GetLoginResponseParams_t)(int type);
// The session id comes back through session and its size through length, so the caller receives
// the text instead of supplying a buffer. That id is what FreeSession and the playback, sound,
// talk and PTZ entries take, and the handler and user given here belong to that session.
typedef int (*OpenSDK_AllocSession_t)(OpenSDK_MessageHandler handler, void* user, char** session, int* length,
                                      int flag1, int flag2);
// Same as AllocSession without the two trailing flags.
typedef int (*OpenSDK_AllocSessionEx_t)(OpenSDK_MessageHandler handler, void* user, char** session, int* length);
typedef int (*OpenSDK_FreeSession_t)(const char* session);
// Video level is set per serial and channel, not per session; StartRealPlay instead takes the
// level as an argument.
typedef int (*OpenSDK_SetVideoLevel_t)(const char* serial, int channel, int level);
// The plain variants address a camera by camera_id and token; the Ex variants use serial and
// channel and take no token, video level or app key.
typedef int (*OpenSDK_StartRealPlay_t)(const char* session, int window, const char* camera_id,
                                       const char* token, int video_level, const char* safe_key,
                                       const char* app_key);
typedef int (*OpenSDK_StartRealPlayEx_t)(const char* session, int window, const char* serial, int channel,
                                         const char* safe_key);
// Real play and playback each have their own stop, and Ex starts have Ex stops; all of them take
// only the session id.
typedef int (*OpenSDK_StopRealPlay_t)(const char* session);
typedef int (*OpenSDK_StopRealPlayEx_t)(const char* session);
// start_time and stop_time are passed as texts whose format this header does not fix.
typedef int (*OpenSDK_StartPlayBack_t)(const char* session, int window, const char* camera_id, const char* token,
                                       const char* safe_key, const char* start_time, const char* stop_time);
typedef int (*OpenSDK_StartPlayBackEx_t)(const char* session, int window, const char* serial, int channel,
                                         const char* safe_key, const char* start_time, const char* stop_time);
// Resume and pause act on the session's playback and take no time.
typedef int (*OpenSDK_PlayBackResume_t)(const char* session);
typedef int (*OpenSDK_PlayBackPause_t)(const char* session);
typedef int (*OpenSDK_StopPlayBack_t)(const char* session);
typedef int (*OpenSDK_StopPlayBackEx_t)(const char* session);
typedef int (*OpenSDK_SetDataCallBack_t)(const char* session, OpenSDK_DataCallBack cb, void* user);
// Search uses the same camera addressing and time range as playback, without a window or safe key.
typedef int (*OpenSDK_StartSearch_t)(const char* session, const char* camera_id, const char* token,
                                     const char* start_time, const char* stop_time);
typedef int (*OpenSDK_StartSearchEx_t)(const char* session, const char* serial, int channel,
                                       const char* start_time, const char* stop_time);
// osd_time is an untyped out-pointer: the caller supplies storage whose layout this header does
// not define.
typedef int (*OpenSDK_GetOSDTime_t)(const char* session, void* osd_time);
typedef int (*OpenSDK_OpenSound_t)(const char* session);
typedef int (*OpenSDK_CloseSound_t)(const char* session);
typedef int (*OpenSDK_GetVolume_t)(const char* session);
// Volume is set as an unsigned short, while GetVolume reports it as its int result.
typedef int (*OpenSDK_SetVolume_t)(const char* session, unsigned short volume);
// Voice talk, like playback, comes in a camera_id/token form and a serial/channel form.
typedef int (*OpenSDK_StartVoiceTalk_t)(const char* session, const char* camera_id, const char* token);
typedef int (*OpenSDK_StartVoiceTalkEx_t)(const char* session, const char* serial, int channel);
typedef int (*OpenSDK_StopVoiceTalk_t)(const char* session);
typedef int (*OpenSDK_CapturePicture_t)(const char* session, const char* file_name);
// Login returns its token text through token and length, the same out-pair pattern that
// AllocSession uses.
typedef int (*OpenSDK_Mid_Login_t)(char** token, int* length);
typedef int (*OpenSDK_Mid_Device_Add_t)(const char* token);
typedef int (*OpenSDK_Mid_Device_Oper_t)(const char* token, const char* device_id);
// The device list is paged by page_start and page_size; the page comes back as an untyped buffer
// and its length.
typedef int (*OpenSDK_Data_GetDevList_t)(const char* token, int page_start, int page_size, void** buffer,
                                         int* length);
typedef int (*OpenSDK_Data_GetDeviceInfo_t)(const char* token, const char* serial, void** buffer, int* length);
// Combines camera, time range, alarm_type and status filters with paging; the Ex form swaps
// camera_id for serial and channel.
typedef int (*OpenSDK_Data_GetAlarmList_t)(const char* token, const char* camera_id, const char* start_time,
                                           const char* end_time, int alarm_type, int status, int page_start,
                                           int page_size, void** buffer, int* length);
typedef int (*OpenSDK_Data_GetAlarmListEx_t)(const char* token, const char* serial, int channel,
                                             const char* start_time, const char* end_time, int alarm_type,
                                             int status, int page_start, int page_size, void** buffer, int* length);
typedef int (*OpenSDK_Data_SetAlarmRead_t)(const char* token, const char* alarm_id);
typedef int (*OpenSDK_Data_DeleteDevice_t)(const char* token, const char* device_id);
// Takes a void* buffer, the same type that the Data_ and info entries hand out through void**.
typedef int (*OpenSDK_Data_Free_t)(void* buffer);
// The message and status handlers are registered together and share one user pointer.
typedef int (*OpenSDK_Alarm_SetMsgCallBack_t)(OpenSDK_Alarm_MessageHandler handler,
                                              OpenSDK_Alarm_StatusHandler status_handler, void* user);
typedef int (*OpenSDK_Alarm_SetTransparentCallBack_t)(OpenSDK_Alarm_MessageHandler handler, void* user);
typedef int (*OpenSDK_Alarm_StartRecv_t)(const char* token);
typedef int (*OpenSDK_Alarm_StopRecv_t)(void);
// command, action and speed are plain ints whose codes this header does not define; the plain form
// takes both a session and a token.
typedef int (*OpenSDK_PTZCtrl_t)(const char* session, const char* token, const char* camera_id, int command,
                                 int action, int speed);
typedef int (*OpenSDK_PTZCtrlEx_t)(const char* session, const char* serial, int channel, int command, int action,
                                   int speed);
// The three defence entries share type, status and actor; DevDefenceByDev and DevDefenceEx have
// identical parameter lists.
typedef int (*OpenSDK_DevDefence_t)(const char* session, const char* token, const char* camera_id, int type,
                                    int status, int actor);
typedef int (*OpenSDK_DevDefenceByDev_t)(const char* session, const char* serial, int channel, int type,
                                         int status, int actor);
typedef int (*OpenSDK_DevDefenceEx_t)(const char* session, const char* serial, int channel, int type, int status,
                                      int actor);
// There are two SMS flows: one keyed by sign alone, and one for HdSign that also takes a token.
typedef int (*OpenSDK_GetAccessTokenSmsCode_t)(const char* sign);
typedef int (*OpenSDK_VerifyAccessTokenSmsCode_t)(const char* sms_code, const char* user_id,
                                                  const char* phone_number, const char* app_key);
typedef int (*OpenSDK_GetHdSignSmsCode_t)(const char* token, const char* sign);
typedef int (*OpenSDK_VerifyHdSignSmsCode_t)(const char* token, const char* sms_code, const char* user_id,
                                             const char* app_key);
// Pairs a camera_id with a serial, channel and encrypted flag.
typedef int (*OpenSDK_UpdateCameraInfoToLocal_t)(const char* camera_id, const char* serial, int channel,
                                                 int encrypted);
// GetCameraInfo, Data_GetDevDetailInfo, RequestPassThrough and GetSingleDeviceInfo all return an
// untyped buffer plus its length.
typedef int (*OpenSDK_GetCameraInfo_t)(const char* camera_id, void** buffer, int* length);
typedef int (*OpenSDK_Data_GetDevDetailInfo_t)(const char* serial, int channel, void** buffer, int* length);
typedef int (*OpenSDK_RequestPassThrough_t)(const char* request, void** buffer, int* length);
typedef int (*OpenSDK_GetSingleDeviceInfo_t)(const char* serial, void** buffer, int* length);
// defence is an int flag here, set by serial alone without a session.
typedef int (*OpenSDK_DefenceDeviceBySerial_t)(const char* serial, int defence);
typedef int (*OpenSDK_AddDevice_t)(const char* serial, const char* validate_code);
typedef int (*OpenSDK_GetAuthSmsOfYSService_t)(const char* phone_number);
typedef int (*OpenSDK_OpenYSService_t)(const char* phone_number, const char* sms_code);
// Push handlers are set per kind; Push_StartRecvEx adds an app key to the token of Push_StartRecv.
typedef int (*OpenSDK_Push_SetAlarmCallBack_t)(OpenSDK_Push_MessageHandler handler, void* user);
typedef int (*OpenSDK_Push_SetDeviceStatusCallBack_t)(OpenSDK_Push_MessageHandler handler, void* user);
typedef int (*OpenSDK_Push_SetTransparentChannelCallBack_t)(OpenSDK_Push_MessageHandler handler, void* user);
typedef int (*OpenSDK_Push_StartRecv_t)(const char* token);
typedef int (*OpenSDK_Push_StartRecvEx_t)(const char* token, const char* app_key);
typedef int (*OpenSDK_Push_StopRecv_t)(void);
// Takes a non-const source with its length and safe_key, and hands the result back through target
// and target_length.
typedef int (*OpenSDK_DecryptPicture_t)(char* source, int source_length, const char* safe_key, char** target,
                                        int* target_length);
// Sends uri, header and body and returns the response text through response and length.
typedef int (*OpenSDK_HttpSendWithWait_t)(const char* uri, const char* header, const char* body, char** response,
                                          int* length);
// SetAccessToken and SetConfigInfo are looked up right after the login entries, far earlier than
// where the binding stores them.
typedef int (*OpenSDK_SetAccessToken_t)(const char* token);
typedef int (*OpenSDK_SetConfigInfo_t)(int key, int value);
// Both error getters take no arguments, so the error they report is not tied to a session id.
typedef int (*OpenSDK_GetLastErrorCode_t)(void);
typedef const char* (*OpenSDK_GetLastErrorDesc_t)(void);

#ifdef __cplusplus
}

// The 74 entries in the order the binding keeps them.
#define OPEN_SDK_ENTRIES(X)                                                                                           \
    X(InitLib) X(FiniLib) X(SetLoginParams) X(GetLoginResponseParams) X(AllocSession) X(AllocSessionEx)               \
    X(FreeSession) X(SetVideoLevel) X(StartRealPlay) X(StartRealPlayEx) X(StopRealPlay) X(StopRealPlayEx)             \
    X(StartPlayBack) X(StartPlayBackEx) X(PlayBackResume) X(PlayBackPause) X(StopPlayBack) X(StopPlayBackEx)          \
    X(SetDataCallBack) X(StartSearch) X(StartSearchEx) X(GetOSDTime) X(OpenSound) X(CloseSound) X(GetVolume)          \
    X(SetVolume) X(StartVoiceTalk) X(StartVoiceTalkEx) X(StopVoiceTalk) X(CapturePicture) X(Mid_Login)                \
    X(Mid_Device_Add) X(Mid_Device_Oper) X(Data_GetDevList) X(Data_GetDeviceInfo) X(Data_GetAlarmList)                \
    X(Data_GetAlarmListEx) X(Data_SetAlarmRead) X(Data_DeleteDevice) X(Data_Free) X(Alarm_SetMsgCallBack)            \
    X(Alarm_SetTransparentCallBack) X(Alarm_StartRecv) X(Alarm_StopRecv) X(PTZCtrl) X(PTZCtrlEx) X(DevDefence)        \
    X(DevDefenceByDev) X(DevDefenceEx) X(GetAccessTokenSmsCode) X(VerifyAccessTokenSmsCode) X(GetHdSignSmsCode)      \
    X(VerifyHdSignSmsCode) X(UpdateCameraInfoToLocal) X(GetCameraInfo) X(Data_GetDevDetailInfo)                       \
    X(RequestPassThrough) X(GetSingleDeviceInfo) X(DefenceDeviceBySerial) X(AddDevice) X(GetAuthSmsOfYSService)       \
    X(OpenYSService) X(Push_SetAlarmCallBack) X(Push_SetDeviceStatusCallBack) X(Push_SetTransparentChannelCallBack)  \
    X(Push_StartRecv) X(Push_StartRecvEx) X(Push_StopRecv) X(DecryptPicture) X(HttpSendWithWait) X(SetAccessToken)   \
    X(SetConfigInfo) X(GetLastErrorCode) X(GetLastErrorDesc)

// The same 74 entries in the order they are resolved at load time.
#define OPEN_SDK_RESOLVE_ORDER(X)                                                                                     \
    X(InitLib) X(FiniLib) X(SetLoginParams) X(GetLoginResponseParams) X(SetAccessToken) X(SetConfigInfo)              \
    X(AllocSession) X(AllocSessionEx) X(FreeSession) X(StartRealPlay) X(StartRealPlayEx) X(SetVideoLevel)             \
    X(StopRealPlay) X(StopRealPlayEx) X(StartPlayBack) X(StartPlayBackEx) X(PlayBackResume) X(PlayBackPause)          \
    X(StopPlayBack) X(StopPlayBackEx) X(SetDataCallBack) X(StartSearch) X(StartSearchEx) X(GetOSDTime)                \
    X(OpenSound) X(CloseSound) X(GetVolume) X(SetVolume) X(StartVoiceTalk) X(StartVoiceTalkEx) X(StopVoiceTalk)       \
    X(CapturePicture) X(Mid_Login) X(Mid_Device_Add) X(Mid_Device_Oper) X(Data_GetDevList) X(Data_GetDeviceInfo)      \
    X(Data_GetAlarmList) X(Data_GetAlarmListEx) X(Data_SetAlarmRead) X(Data_DeleteDevice) X(Data_Free)                \
    X(UpdateCameraInfoToLocal) X(GetCameraInfo) X(Data_GetDevDetailInfo) X(Alarm_SetMsgCallBack)                      \
    X(Alarm_SetTransparentCallBack) X(Alarm_StartRecv) X(Alarm_StopRecv) X(PTZCtrl) X(PTZCtrlEx) X(DevDefence)        \
    X(DevDefenceByDev) X(DevDefenceEx) X(GetAccessTokenSmsCode) X(VerifyAccessTokenSmsCode) X(GetHdSignSmsCode)      \
    X(VerifyHdSignSmsCode) X(RequestPassThrough) X(GetSingleDeviceInfo) X(DefenceDeviceBySerial) X(AddDevice)         \
    X(GetAuthSmsOfYSService) X(OpenYSService) X(HttpSendWithWait) X(Push_SetAlarmCallBack)                            \
    X(Push_SetDeviceStatusCallBack) X(Push_SetTransparentChannelCallBack) X(Push_StartRecv) X(Push_StartRecvEx)       \
    X(Push_StopRecv) X(DecryptPicture) X(GetLastErrorCode) X(GetLastErrorDesc)
#endif
