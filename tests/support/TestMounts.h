#pragma once

#include <QString>
#include <QStringList>

// File systems that fail a store, for its tests: a really full one (a small tmpfs) and read-only
// folders (read-only bind mounts). They are made in a mount namespace of the process's own, so
// that they vanish with it; each is undone (detached) by unmountAll() or the destructor, the
// last made first.
class TestMounts
{
public:
    TestMounts() = default;
    ~TestMounts();

    TestMounts(const TestMounts &) = delete;
    TestMounts &operator=(const TestMounts &) = delete;

    // Enters a mount namespace of this process's own: as root directly, otherwise inside a user
    // namespace that maps the caller to root. False where that, or one of the mounts below, is
    // not allowed. Must run while the process has a single thread (in main, before the
    // application object).
    static bool enterPrivateNamespace();

    // A tmpfs with the mount options given on path, a folder that exists; false (with errno) when
    // the mount fails.
    bool mountTmpfs(const QString &path, const char *options = "size=64k");
    // The folder path remounted read-only; false (with errno) when a mount fails.
    bool makeReadOnly(const QString &path);
    void unmountAll();

private:
    QStringList mounted;
};
