#pragma once

// WinINet requests over the stand-in's HTTP engine (winapi/http_core.h, with its host mapping).
// A request sent with HttpSendRequestExW collects what InternetWriteFile gives it and goes out
// when HttpEndRequestW is called, with the declared length checked; that call ends once the
// answer's status and headers have come, and the answer's body is left unread. The proxy comes
// from the system's configuration (the https_proxy and no_proxy environment variables).

#include "winapi/internet_errors.h"
// The handle and port types and the default ports are shared with WinHTTP.
#include "winapi/winhttp.h"
#include "winapi/window.h"

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;

inline constexpr DWORD FLAGS_ERROR_UI_FILTER_FOR_ERRORS = 0x01;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS = 0x02;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_GENERATE_DATA = 0x04;

inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;


struct INTERNET_BUFFERSW {
    DWORD dwStructSize;
    INTERNET_BUFFERSW* Next;
    LPCWSTR lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    LPVOID lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
};
using LPINTERNET_BUFFERSW = INTERNET_BUFFERSW*;

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT serverPort, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestW(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version, LPCWSTR referrer,
                           LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// Starts a request whose body (dwBufferTotal bytes) follows with InternetWriteFile; the header
// text holds "Name: value" lines separated by "\r\n".
BOOL HttpSendRequestExW(HINTERNET request, LPINTERNET_BUFFERSW buffersIn, LPINTERNET_BUFFERSW buffersOut, DWORD flags,
                        DWORD_PTR context);
BOOL InternetWriteFile(HINTERNET file, LPCVOID buffer, DWORD size, LPDWORD written);
// Sends the request and receives the answer; fails with the engine's internet error.
BOOL HttpEndRequestW(HINTERNET request, LPINTERNET_BUFFERSW buffersOut, DWORD flags, DWORD_PTR context);
// For an answer that asks for credentials (401, 407) the system's credentials dialog asks the
// user: ERROR_INTERNET_FORCE_RETRY when they were given (the next send carries them, as Basic
// authorization), ERROR_CANCELLED when refused. Any other answer: ERROR_SUCCESS. On the headless
// desktop only a test driver (winapi/testing/internet_credentials.h) answers; without one the
// dialog counts as refused.
DWORD InternetErrorDlg(HWND owner, HINTERNET request, DWORD error, DWORD flags, LPVOID* data);
// Only HTTP_QUERY_STATUS_CODE as a number.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
BOOL InternetCloseHandle(HINTERNET internet);
