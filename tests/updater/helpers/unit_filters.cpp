// Builds the seccomp programs that systemd makes from a unit's settings, for a sandbox that has
// no systemd to run the unit under:
//   unit_filters UNIT SYSTEM_CALLS MEMORY_AND_SOCKETS
// writes two BPF programs: the system-call filter (SystemCallFilter= lines as systemd reads them,
// the groups as `systemd-analyze syscall-filter` lists them on this machine, @default added to an
// allow list, SystemCallErrorNumber= as the answer to the rest, and SystemCallArchitectures=native),
// and the argument rules of MemoryDenyWriteExecute=yes and RestrictAddressFamilies=.
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Groups = std::map<std::string, std::vector<std::string>>;

// Splits on runs of whitespace, so empty or blank text gives no words.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) {
        result.push_back(word);
    }
    return result;
}

// The [Service] settings, each with every value it was given, in order.
std::multimap<std::string, std::string> serviceSettings(const char* unit)
{
    std::ifstream in(unit);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + unit);
    }
    std::multimap<std::string, std::string> settings;
    // A line that begins with '[' opens a section, and only lines under exactly "[Service]" count.
    // Lines are not trimmed, so "Key = value" keeps the spaces in its key and value.
    bool inService = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('[')) {
            inService = line == "[Service]";
        } else if (inService && !line.starts_with('#') && line.find('=') != std::string::npos) {
            // The key is the text before the first '='. Repeated keys are all kept, and each one
            // is emplaced after its equals, so they stay in file order.
            settings.emplace(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
        }
    }
    return settings;
}

// The groups as systemd knows them: "@name" lines, each followed by its indented members.
Groups systemCallGroups()
{
    // Its error output is thrown away. A failing command therefore shows up as empty output and is
    // caught by the empty-groups check below.
    FILE* pipe = ::popen("systemd-analyze syscall-filter 2>/dev/null", "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run systemd-analyze");
    }
    Groups groups;
    std::string current;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        // Strips the trailing newline and any trailing spaces, so group names and members compare
        // exactly.
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
            line.pop_back();
        }
        if (line.starts_with('@')) {
            current = line;
        } else if (line.empty() || line.starts_with('#')) {
            current.clear();
        } else if (!current.empty() && line.starts_with("    ") && line.find('#') == std::string::npos) {
            groups[current].push_back(line.substr(4));
        }
    }
    ::pclose(pipe);
    if (groups.empty()) {
        throw std::runtime_error("systemd-analyze listed no system-call groups");
    }
    return groups;
}

// A plain item loses any ":..." suffix, so "read:EPERM" adds "read". A group adds all of its
// members, recursively through nested groups. An unknown group throws.
void expand(const Groups& groups, const std::string& item, std::set<std::string>& into)
{
    if (!item.starts_with('@')) {
        into.insert(item.substr(0, item.find(':')));
        return;
    }
    auto group = groups.find(item);
    if (group == groups.end()) {
        throw std::runtime_error("unknown system-call group " + item);
    }
    for (const auto& member : group->second) {
        expand(groups, member, into);
    }
}

// libseccomp reports failure as a negative errno, so the sign is flipped for strerror.
void check(int result, const char* what)
{
    if (result < 0) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(-result));
    }
}

void write(scmp_filter_ctx filter, const char* path)
{
    // The descriptor is closed before the export result is checked, so a failed export does not
    // leave it open.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot write ") + path);
    }
    int result = seccomp_export_bpf(filter, fd);
    ::close(fd);
    check(result, "seccomp_export_bpf");
}

int errnoNamed(const std::string& name)
{
    // Only these three names are accepted; any other name throws rather than falling back to a
    // default.
    static const std::map<std::string, int> known{{"EPERM", EPERM}, {"EACCES", EACCES}, {"ENOSYS", ENOSYS}};
    auto it = known.find(name);
    if (it == known.end()) {
        throw std::runtime_error("unknown error name " + name);
    }
    return it->second;
}

void systemCallFilter(const std::multimap<std::string, std::string>& settings, const char* path)
{
    auto groups = systemCallGroups();
    std::set<std::string> allowed;
    bool first = true;
    // The lines are applied in file order. For example, "@system-service" followed by
    // "~@privileged" gives @default plus @system-service, minus @privileged. A later allow line
    // can add names back.
    auto [begin, end] = settings.equal_range("SystemCallFilter");
    for (auto it = begin; it != end; ++it) {
        auto items = words(it->second);
        // A leading '~' on the first word marks the whole line as a deny list.
        bool deny = !items.empty() && items.front().starts_with('~');
        if (deny) {
            items.front().erase(0, 1);
        }
        if (first && deny) {
            throw std::runtime_error("only an allow list is built here");
        }
        if (first) {
            // What every program needs to start and end, as systemd adds it to an allow list.
            expand(groups, "@default", allowed);
        }
        std::set<std::string> listed;
        for (const auto& item : items) {
            expand(groups, item, listed);
        }
        for (const auto& name : listed) {
            if (deny) {
                allowed.erase(name);
            } else {
                allowed.insert(name);
            }
        }
        first = false;
    }
    auto errorNumber = settings.find("SystemCallErrorNumber");
    // Without SystemCallErrorNumber, calls outside the list end the process. With it, they fail
    // with that errno.
    uint32_t action = errorNumber == settings.end() ? SCMP_ACT_KILL_PROCESS : SCMP_ACT_ERRNO(errnoNamed(errorNumber->second));
    scmp_filter_ctx filter = seccomp_init(action);
    // SystemCallArchitectures=native: another architecture's calls end the process.
    check(seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS), "badarch");
    for (const auto& name : allowed) {
        int number = seccomp_syscall_resolve_name(name.c_str());
        if (number != __NR_SCMP_ERROR) {
            // Calls this machine's kernel does not have are left out, as systemd leaves them.
            seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0);
        }
    }
    write(filter, path);
    seccomp_release(filter);
}

void argumentRules(const std::multimap<std::string, std::string>& settings, const char* path)
{
    // Everything is allowed by default. Only the rules below refuse particular argument values.
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    auto memory = settings.find("MemoryDenyWriteExecute");
    if (memory != settings.end() && memory->second == "yes") {
        const auto deny = SCMP_ACT_ERRNO(EPERM);
        constexpr scmp_datum_t writeExecute = PROT_WRITE | PROT_EXEC;
        // mmap is refused only when both the write and the exec bits are asked for. mprotect and
        // pkey_mprotect are refused for any exec bit.
        check(seccomp_rule_add(filter, deny, SCMP_SYS(mmap), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, writeExecute, writeExecute)),
              "mmap");
        check(seccomp_rule_add(filter, deny, SCMP_SYS(mprotect), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC)),
              "mprotect");
        check(seccomp_rule_add(filter, deny, SCMP_SYS(pkey_mprotect), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC)),
              "pkey_mprotect");
        // The third argument of shmat holds its flags, so the rule tests SHM_EXEC there.
        check(seccomp_rule_add(filter, deny, SCMP_SYS(shmat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, SHM_EXEC, SHM_EXEC)), "shmat");
    }
    // Only one value of this setting is read. Names outside the four known ones, a '~' form
    // included, throw.
    auto families = settings.find("RestrictAddressFamilies");
    if (families != settings.end()) {
        static const std::map<std::string, int> known{
            {"AF_UNIX", AF_UNIX}, {"AF_INET", AF_INET}, {"AF_INET6", AF_INET6}, {"AF_NETLINK", AF_NETLINK}};
        std::set<int> allowed;
        for (const auto& name : words(families->second)) {
            auto it = known.find(name);
            if (it == known.end()) {
                throw std::runtime_error("unknown address family " + name);
            }
            allowed.insert(it->second);
        }
        const auto deny = SCMP_ACT_ERRNO(EAFNOSUPPORT);
        // The allow list becomes deny rules. Each family number below AF_MAX that is not listed
        // gets an equality rule. With only AF_UNIX listed, socket(AF_INET, ...) fails with
        // EAFNOSUPPORT.
        for (int family = 0; family < AF_MAX; ++family) {
            if (!allowed.contains(family)) {
                check(seccomp_rule_add(filter, deny, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(family))), "socket");
            }
        }
        // Catches family numbers the loop above never reaches.
        check(seccomp_rule_add(filter, deny, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_GE, AF_MAX)), "socket");
    }
    write(filter, path);
    seccomp_release(filter);
}

} // namespace

// Exits with 2 on bad usage, 1 on any failure, and 0 on success.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: unit_filters UNIT SYSTEM_CALLS MEMORY_AND_SOCKETS\n";
        return 2;
    }
    try {
        auto settings = serviceSettings(argv[1]);
        // If the system-call filter throws, the argument-rule file is not written.
        systemCallFilter(settings, argv[2]);
        argumentRules(settings, argv[3]);
    } catch (const std::exception& error) {
        std::cerr << "unit_filters: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
