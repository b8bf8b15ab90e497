#pragma once

// The package's startup task, kept as an XDG autostart entry named after the task id. The user's
// entry ($XDG_CONFIG_HOME/autostart/<id>.desktop) is the task: absent is Disabled, present is
// Enabled, present but hidden (Hidden=true, or X-GNOME-Autostart-enabled=false, as the desktop's
// settings write it) is DisabledByUser. A machine-wide entry of the same name is policy: it wins
// over the user's, as EnabledByPolicy, or DisabledByPolicy when hidden.

#include "winapi/winrt_async.h"
#include "winapi/winrt_base.h"

namespace winrt::Windows::ApplicationModel {

enum class StartupTaskState : int32_t {
    Disabled = 0,
    DisabledByUser = 1,
    Enabled = 2,
    DisabledByPolicy = 3,
    EnabledByPolicy = 4,
};

class StartupTask {
public:
    static Foundation::IAsyncOperation<StartupTask> GetAsync(const hstring& taskId);

    hstring TaskId() const { return taskId_; }
    StartupTaskState State() const;
    // Enables a disabled task by writing the user's entry, which starts this executable; a task
    // disabled by the user or by policy stays as it is. Gives the state afterwards.
    Foundation::IAsyncOperation<StartupTaskState> RequestEnableAsync() const;
    // Removes the user's entry of an enabled task.
    void Disable() const;

private:
    explicit StartupTask(hstring taskId) : taskId_(std::move(taskId)) {}

    hstring taskId_;
};

} // namespace winrt::Windows::ApplicationModel
