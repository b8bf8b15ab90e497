#pragma once

#include <functional>
#include <span>
#include <string_view>

namespace vx7::platform {

// A repeating timer that calls back on the main thread; destroying it cancels it.
class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
    virtual void cancel() = 0;
};

class AccessibilityMonitor {
public:
    virtual ~AccessibilityMonitor() = default;
    virtual bool hasAccessibilityRights() = 0;
    virtual void requestAccessibilityRights() = 0;
};

// The claim of being the one running instance; later starts hand their arguments to it.
class SingleInstance {
public:
    using ActivationListener = std::function<void(std::span<const std::string_view>)>;

    virtual ~SingleInstance() = default;
    virtual bool isPrimary() = 0;
    virtual void addActivationListener(ActivationListener listener) = 0;
};

} // namespace vx7::platform
