#include "winapi/src/x11/look_up/primary_editors.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace winapi::detail {

namespace {

// A process by its id and its start (in clock ticks after the machine's), so that a later process
// given the same id is not taken for it.
struct Process {
    pid_t id = 0;
    unsigned long long start = 0;
    bool operator==(const Process&) const = default;
};

// Its start time, the 22nd field of its stat line (the name before it, in parentheses, may hold
// spaces and parentheses itself); 0 when it is gone.
unsigned long long startOf(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return 0;
    }
    auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    // The state is the third field; the start time the 22nd.
    for (int index = 3; index < 22 && fields >> field; ++index) {
    }
    unsigned long long start = 0;
    fields >> start;
    return start;
}

// Processes remembered while they run; older ones are forgotten first (a desktop runs far fewer
// editors than it keeps).
class ProcessSet {
public:
    void remember(pid_t process)
    {
        if (process <= 0) {
            return;
        }
        Process seen{process, startOf(process)};
        if (!seen.start) {
            return;
        }
        std::erase_if(processes_, [&](const Process& known) { return known.id == process; });
        if (processes_.size() >= kept) {
            processes_.erase(processes_.begin());
        }
        processes_.push_back(seen);
    }

    bool contains(pid_t process)
    {
        auto known = std::ranges::find(processes_, process, &Process::id);
        if (known == processes_.end()) {
            return false;
        }
        if (known->start != startOf(process)) {
            processes_.erase(known);
            return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kept = 64;
    std::vector<Process> processes_;
};

ProcessSet& editors()
{
    static ProcessSet processes;
    return processes;
}

ProcessSet& keyAnswering()
{
    static ProcessSet processes;
    return processes;
}

} // namespace

void rememberPrimaryEditor(pid_t process)
{
    editors().remember(process);
}

bool isPrimaryEditor(pid_t process)
{
    return process > 0 && editors().contains(process);
}

void rememberAnswersKeys(pid_t process)
{
    keyAnswering().remember(process);
}

bool answersKeys(pid_t process)
{
    return process > 0 && keyAnswering().contains(process);
}

} // namespace winapi::detail
