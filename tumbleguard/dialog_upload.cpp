#include <fmt/format.h>

#include "src/util/unicode.h"
#include "tumbleguard/dialog.h"
#include "tumbleguard/upload.h"

namespace vx7::tumbleguard {

// Runs on a thread of the pool. The dialog may be gone by now: only the job's own copies are
// used, and messages to a window that no longer exists fail without harm.
void Dialog::onUploadWork(const UploadJob& job)
{
    try {
        nlohmann::json metadata{{"release", fmt::format("vx7@{}", productVersion)}, {"debug", "no"}};
        auto host = vx7::util::toUtf16(uploadHost);
        auto path = vx7::util::toUtf16(uploadPath);
        HWND window = job.hwnd;
        upload(window, job.dumpPath, host, path, metadata, [window](DWORD sent, DWORD total) {
            SendDlgItemMessageW(window, 103, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
            SendDlgItemMessageW(window, 103, PBM_SETPOS, sent, 0);
        });
        SendMessageW(window, WM_APP, 0, 0);
    } catch (...) {
        std::u16string text = exceptionText(std::current_exception());
        SendMessageW(job.hwnd, WM_APP + 1, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

} // namespace vx7::tumbleguard
