#pragma once

// WinHTTP over the stand-in's HTTP core (so the core's host mapping applies), synchronous or
// asynchronous (WINHTTP_FLAG_ASYNC). The body streams: reading it keeps pace with the transfer,
// and closing a request handle ends its transfer. Failures set the last error to a WinHTTP code,
// whose text is in the message table of "winhttp.dll" (FormatMessageA).
//
// Handle values are never used twice. A call with a handle that was closed (WinHttpCloseHandle
// again included) fails with ERROR_INVALID_HANDLE and is reported on standard error as a fault of
// the caller, and counted for tests (winapi/testing/internet_handles.h): WinHTTP allows no call
// on a handle after its close, from any thread.

#include "winapi/base.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

enum INTERNET_SCHEME { INTERNET_SCHEME_HTTP = 1, INTERNET_SCHEME_HTTPS = 2 };

inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

struct URL_COMPONENTS {
    DWORD dwStructSize;
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

inline constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
inline constexpr LPCWSTR WINHTTP_NO_PROXY_NAME = nullptr;
inline constexpr LPCWSTR WINHTTP_NO_PROXY_BYPASS = nullptr;
inline constexpr LPCWSTR WINHTTP_NO_REFERER = nullptr;
inline constexpr LPCWSTR* WINHTTP_DEFAULT_ACCEPT_TYPES = nullptr;
inline constexpr LPCWSTR WINHTTP_NO_ADDITIONAL_HEADERS = nullptr;
inline constexpr LPVOID WINHTTP_NO_REQUEST_DATA = nullptr;
inline constexpr LPCWSTR WINHTTP_HEADER_NAME_BY_INDEX = nullptr;
inline constexpr LPDWORD WINHTTP_NO_HEADER_INDEX = nullptr;

inline constexpr DWORD WINHTTP_FLAG_SECURE = 0x00800000;
// Numbered by the stand-in: the reference pages give the name only.
inline constexpr DWORD WINHTTP_FLAG_ASYNC = 0x1;

inline constexpr DWORD WINHTTP_OPTION_DECOMPRESSION = 118;
inline constexpr DWORD WINHTTP_DECOMPRESSION_FLAG_GZIP = 0x1;
inline constexpr DWORD WINHTTP_DECOMPRESSION_FLAG_DEFLATE = 0x2;
inline constexpr DWORD WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL = 133;
inline constexpr DWORD WINHTTP_PROTOCOL_FLAG_HTTP2 = 0x1;
inline constexpr DWORD WINHTTP_OPTION_CONTEXT_VALUE = 1000; // numbered by the stand-in, as WINHTTP_FLAG_ASYNC

inline constexpr DWORD WINHTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;

inline constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
inline constexpr DWORD ERROR_WINHTTP_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
inline constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_WINHTTP_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_WINHTTP_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = 12030;
inline constexpr DWORD ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_WINHTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_WINHTTP_REDIRECT_FAILED = 12156;
inline constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = 12175;
inline constexpr DWORD ERROR_WINHTTP_SECURE_CERT_DATE_INVALID = 12037;
inline constexpr DWORD ERROR_WINHTTP_SECURE_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_WINHTTP_SECURE_INVALID_CA = 12045;
inline constexpr DWORD ERROR_WINHTTP_SECURE_CERT_REVOKED = 12170;
inline constexpr DWORD ERROR_WINHTTP_SECURE_INVALID_CERT = 12169;

// Asynchronous use: the status callback's notifications and what they carry.
using WINHTTP_STATUS_CALLBACK = void (*)(HINTERNET handle, DWORD_PTR context, DWORD internetStatus,
                                         LPVOID statusInformation, DWORD statusInformationLength);
inline const WINHTTP_STATUS_CALLBACK WINHTTP_INVALID_STATUS_CALLBACK =
    reinterpret_cast<WINHTTP_STATUS_CALLBACK>(static_cast<intptr_t>(-1));

// The reference pages name these notifications without their numbers; these are the stand-in's.
inline constexpr DWORD WINHTTP_CALLBACK_STATUS_HANDLE_CREATED = 0x001;
inline constexpr DWORD WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING = 0x002;
inline constexpr DWORD WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE = 0x004;
inline constexpr DWORD WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE = 0x008;
inline constexpr DWORD WINHTTP_CALLBACK_STATUS_READ_COMPLETE = 0x010;
inline constexpr DWORD WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE = 0x020;
inline constexpr DWORD WINHTTP_CALLBACK_STATUS_REQUEST_ERROR = 0x040;
inline constexpr DWORD WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE = 0x080;
inline constexpr DWORD WINHTTP_CALLBACK_STATUS_GETPROXYFORURL_COMPLETE = 0x100;

inline constexpr DWORD WINHTTP_CALLBACK_FLAG_HANDLES =
    WINHTTP_CALLBACK_STATUS_HANDLE_CREATED | WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING;
inline constexpr DWORD WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS =
    WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE
    | WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE | WINHTTP_CALLBACK_STATUS_READ_COMPLETE
    | WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE | WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
    | WINHTTP_CALLBACK_STATUS_GETPROXYFORURL_COMPLETE;

// What WINHTTP_CALLBACK_STATUS_REQUEST_ERROR points to: the call that failed and its error.
struct WINHTTP_ASYNC_RESULT {
    DWORD_PTR dwResult;
    DWORD dwError;
};
inline constexpr DWORD_PTR API_RECEIVE_RESPONSE = 1;
inline constexpr DWORD_PTR API_QUERY_DATA_AVAILABLE = 2;
inline constexpr DWORD_PTR API_READ_DATA = 3;
inline constexpr DWORD_PTR API_WRITE_DATA = 4;
inline constexpr DWORD_PTR API_SEND_REQUEST = 5;

// Flags other than WINHTTP_FLAG_ASYNC are refused with ERROR_INVALID_PARAMETER.
HINTERNET WinHttpOpen(LPCWSTR userAgent, DWORD accessType, LPCWSTR proxyName, LPCWSTR proxyBypass, DWORD flags);
// The decompression (both flags) and protocol options are accepted; compressed answers are
// always decoded. WINHTTP_OPTION_CONTEXT_VALUE (a DWORD_PTR) is the value that the status
// callback is given for the handle.
BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength);
// For the handle and the handles made from it afterwards; returns the callback it replaces, or
// WINHTTP_INVALID_STATUS_CALLBACK when it fails. Of the notifications, the stand-in makes the
// completions of the four calls below, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR and
// WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING (for a handle with a nonzero context value), on a thread
// of the request's own; nothing comes after the handle's closing notification.
WINHTTP_STATUS_CALLBACK WinHttpSetStatusCallback(HINTERNET handle, WINHTTP_STATUS_CALLBACK callback,
                                                 DWORD notificationFlags, DWORD_PTR reserved);
// A length of 0 means a NUL-terminated URL. A component whose pointer is null and whose length
// is nonzero is pointed into the URL; one with a buffer is copied into it (NUL-terminated).
BOOL WinHttpCrackUrl(LPCWSTR url, DWORD urlLength, DWORD flags, URL_COMPONENTS* components);
HINTERNET WinHttpConnect(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, DWORD reserved);
HINTERNET WinHttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version, LPCWSTR referrer,
                             LPCWSTR* acceptTypes, DWORD flags);
// Synchronous use: the calls below wait; WinHttpSendRequest waits for the answer's status and
// headers. Asynchronous use: each returns at once and its completion (or REQUEST_ERROR) comes to
// the status callback; one call at a time is pending on a request (another fails with
// ERROR_WINHTTP_INCORRECT_HANDLE_STATE). WinHttpSendRequest's context becomes the request's
// context value.
BOOL WinHttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                        DWORD optionalLength, DWORD totalLength, DWORD_PTR context);
BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID reserved);
// Only the status code as a number; synchronous in both modes.
BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, LPCWSTR name, LPVOID buffer, LPDWORD bufferLength,
                         LPDWORD index);
// Waits until body bytes are there; 0 once the body is complete.
BOOL WinHttpQueryDataAvailable(HINTERNET request, LPDWORD bytesAvailable);
BOOL WinHttpReadData(HINTERNET request, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
// Closing a request ends its transfer: a pending asynchronous call completes with
// REQUEST_ERROR and ERROR_WINHTTP_OPERATION_CANCELLED before the closing notification; a
// synchronous call that another thread waits in fails with that error.
BOOL WinHttpCloseHandle(HINTERNET handle);
