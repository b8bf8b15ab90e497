#include "winapi/errors.h"

#include <utility>

#include "winapi/files.h"
#include "winapi/format_message.h"
#include "winapi/internet_errors.h"
#include "winapi/process_access.h"

namespace winapi {

namespace {

constexpr std::pair<int32_t, std::string_view> win32Texts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_PARTIAL_COPY, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    // ERROR_RESOURCE_NAME_NOT_FOUND, which the dialogs declare.
    {1814, "The specified resource name cannot be found in the image file."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT, "The registry is corrupted. The structure of one of the files containing registry data is corrupted, or the system's memory image of the file is corrupted, or the file could not be recovered because the alternate copy or log was absent or corrupted."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "The service process could not connect to the service controller."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
    {ERROR_WINDOW_OF_OTHER_THREAD, "Invalid window; it belongs to other thread."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_INVALID_INDEX, "Invalid index."},
    {ERROR_DATATYPE_MISMATCH, "Data supplied is of wrong type."},
    {ERROR_UNSUPPORTED_TYPE, "Data of this type is not supported."},
    {ERROR_INTERNET_TIMEOUT, "The operation timed out"},
    {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred"},
    {ERROR_INTERNET_INVALID_URL, "The URL is invalid"},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_INTERNET_INVALID_OPTION, "An invalid option value was specified"},
    {ERROR_INTERNET_INVALID_OPERATION, "The requested operation is invalid"},
    {ERROR_INTERNET_INCORRECT_HANDLE_TYPE, "The type of handle supplied is incorrect for this operation"},
    {ERROR_INTERNET_OPERATION_CANCELLED, "The operation was canceled"},
    {ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The operation cannot be carried out in the current state of the handle"},
    {ERROR_INTERNET_FORCE_RETRY, "The request must be sent again"},
    {ERROR_HTTP_HEADER_NOT_FOUND, "The requested header could not be located"},
    {ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection with the server was terminated abnormally"},
    {ERROR_INTERNET_CONNECTION_RESET, "The connection with the server was reset"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server returned an invalid or unrecognized response"},
    {ERROR_HTTP_REDIRECT_FAILED, "The HTTP redirect request failed"},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "An error occurred in the secure channel support"},
    // WinHTTP's codes for a refused certificate have the same numbers and meanings.
    {ERROR_INTERNET_SEC_CERT_DATE_INVALID, "The server's certificate is not valid at this date"},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID, "The server's certificate was issued for another name"},
    {ERROR_INTERNET_INVALID_CA, "The server's certificate was issued by an authority that is not trusted"},
    {ERROR_INTERNET_SEC_CERT_REVOKED, "The server's certificate has been revoked"},
    {ERROR_INTERNET_SEC_INVALID_CERT, "The server's certificate is invalid"},
    // ERROR_WINHTTP_SECURE_FAILURE, which the WinHTTP header declares.
    {12175, "A security error occurred"},
};

constexpr std::pair<int32_t, std::string_view> hresultTexts[] = {
    {E_NOTIMPL, "Not implemented"},
    {E_POINTER, "Invalid pointer"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_BOUNDS, "The operation attempted to access data outside the valid range"},
    {E_ACCESSDENIED, "Access is denied."},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
};

std::string_view findText(const auto& table, int32_t code)
{
    for (const auto& [value, text] : table) {
        if (value == code) {
            return text;
        }
    }
    return {};
}

class Win32Category : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int code) const override
    {
        auto text = systemMessage(code);
        return text.empty() ? "unknown error" : std::string(text);
    }
};

} // namespace

std::string_view systemMessage(int32_t code)
{
    auto text = findText(hresultTexts, code);
    if (!text.empty()) {
        return text;
    }
    // An HRESULT of the Win32 facility carries a Win32 code in its low 16 bits.
    auto bits = static_cast<uint32_t>(code);
    if ((bits & 0xFFFF0000u) == 0x80070000u) {
        code = static_cast<int32_t>(bits & 0xFFFFu);
    }
    return findText(win32Texts, code);
}

const std::error_category& win32_category()
{
    static const Win32Category category;
    return category;
}

} // namespace winapi
