/*
 * Makes and undoes Linux mounts for tests. enterPrivateNamespace() comes first and has to succeed;
 * after it, mountTmpfs() and makeReadOnly() add each path to one list, which unmountAll() empties
 * from its end.
 */
#include "TestMounts.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool writeProcFile(const char *path, const QByteArray &content)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    // The kernel wants an id map whole in a single write, so a short write is not continued.
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

} // namespace

TestMounts::~TestMounts()
{
    unmountAll();
}

bool TestMounts::enterPrivateNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before unshare(): inside the new user namespace the ids are unmapped until the maps
        // are written.
        const QByteArray uid = QByteArray::number(::getuid());
        const QByteArray gid = QByteArray::number(::getgid());
        // The order matters: without privileges, gid_map can be written only after setgroups is
        // denied. "0 1000 1" maps user 1000 outside to 0 inside, for one id.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return false;
    }
    // Keeps mounts made here from spreading to the namespace outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    // Some sandboxes grant the namespace but not the mounts the tests need: try one of each.
    QTemporaryDir probe;
    // Declared after probe and so destroyed first: the mounts are gone before the folder is
    // removed.
    TestMounts mounts;
    return probe.isValid() && mounts.mountTmpfs(probe.path()) && mounts.makeReadOnly(probe.path());
}

bool TestMounts::mountTmpfs(const QString &path, const char *options)
{
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options) != 0)
        return false;
    mounted.append(path);
    return true;
}

bool TestMounts::makeReadOnly(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Binding the folder onto itself gives it a mount of its own, which can be made read-only
    // without changing the file system around it.
    if (::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    // Noted before the remount, so the bind is undone even if that fails.
    mounted.append(path);
    return ::mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
           0;
}

void TestMounts::unmountAll()
{
    while (!mounted.isEmpty())
        ::umount2(QFile::encodeName(mounted.takeLast()).constData(), MNT_DETACH);
}
