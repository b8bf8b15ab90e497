/* Preloaded into g++ while it compiles the programs: asks for transparent huge pages on each large
 * anonymous map. g++ keeps what it compiles in memory it maps itself, which glibc's malloc tunable
 * does not reach, and on a system that gives huge pages only on request each 4 KiB page cost a
 * fault. Nothing else changes: the maps are the ones asked for, and where the system refuses
 * huge pages the request is ignored. */
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { large_map = 1 << 20 };

/* By the system call itself rather than the next library's mmap: looking that up could itself
 * map memory before there is anything to call. */
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    void* mapped = (void*)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
    if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) && length >= large_map) {
        madvise(mapped, length, MADV_HUGEPAGE);
    }
    return mapped;
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
