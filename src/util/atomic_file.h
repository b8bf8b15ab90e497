#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

namespace vx7::util {

// A file written under a temporary name in its target's folder and renamed over the target only
// when committed, so that a reader never finds it half written. Dropped without a commit, the
// temporary file is removed.
class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the missing folders of the target and the temporary file; false with errno set.
    bool open();
    // The whole block; false (errno set when the system reported an error) for an empty block.
    bool write(std::span<const uint8_t> data);
    // Flushes the written data through to the disk; false with errno set.
    bool flush();
    // Closes the temporary file; what was written stays readable under temporaryPath().
    bool close();
    // Renames the temporary file over the target; throws std::filesystem::filesystem_error.
    void commit();

    const std::filesystem::path& target() const { return target_; }
    // Removes the temporaries in the folder that writers left when their process ended before
    // they were done; only while no writer of this program works in the folder.
    static void removeLeftovers(const std::filesystem::path& folder);
    const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// Writes the bytes atomically as above, unless the target already is the file such a write would
// leave; throws std::system_error or std::filesystem_error.
void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> data);

} // namespace vx7::util
