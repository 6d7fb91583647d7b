/* Preloaded into the store's fault tests: while VELMORA_TEST_WRITE_FAULT is set, writes to the
 * store's temporary files fail as a failing disk makes them fail. "fdatasync": the data never
 * reaches the disk (EIO). "short": the first write takes only half of what it is given, the next
 * one finds the disk full (ENOSPC). Every other file, and every write while the variable is
 * unset, goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kTrackedDescriptors = 4096 };
static char shortWritten[kTrackedDescriptors];

static int faultIs(const char *name)
{
    const char *fault = getenv("VELMORA_TEST_WRITE_FAULT");
    return fault && strcmp(fault, name) == 0;
}

static int isStoreTemporary(int fd)
{
    char link[64];
    char target[4096];
    ssize_t length;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return 0;
    target[length] = '\0';
    return strstr(target, ".velmora-") != NULL;
}

ssize_t write(int fd, const void *data, size_t count)
{
    static ssize_t (*realWrite)(int, const void *, size_t);
    if (!realWrite)
        realWrite = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (fd >= 0 && fd < kTrackedDescriptors && faultIs("short") && isStoreTemporary(fd)) {
        if (shortWritten[fd]) {
            shortWritten[fd] = 0;
            errno = ENOSPC;
            return -1;
        }
        if (count > 1) {
            shortWritten[fd] = 1;
            return realWrite(fd, data, count / 2);
        }
    }
    return realWrite(fd, data, count);
}

int fdatasync(int fd)
{
    static int (*realFdatasync)(int);
    if (!realFdatasync)
        realFdatasync = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    if (faultIs("fdatasync") && isStoreTemporary(fd)) {
        errno = EIO;
        return -1;
    }
    return realFdatasync(fd);
}
