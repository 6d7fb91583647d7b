#include "XServerProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Where the server writes the display number it chose.
constexpr int kDisplayFd = 3;

} // namespace

XServerProcess::~XServerProcess()
{
    stop();
}

bool XServerProcess::start(const QStringList &command, int timeoutMs)
{
    if (command.isEmpty() || pid > 0)
        return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // dup2 onto kDisplayFd in the child must not meet the pipe's own descriptors.
    const int readEnd = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    const int writeEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    ::close(ends[0]);
    ::close(ends[1]);
    if (readEnd < 0 || writeEnd < 0) {
        if (readEnd >= 0)
            ::close(readEnd);
        if (writeEnd >= 0)
            ::close(writeEnd);
        return false;
    }

    QList<QByteArray> storage;
    for (const QString &part : command)
        storage << part.toLocal8Bit();
    storage << "-displayfd" << QByteArray::number(kDisplayFd);
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    if (!log.open()) {
        ::close(readEnd);
        ::close(writeEnd);
        return false;
    }
    const QByteArray logPath = QFile::encodeName(log.fileName());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.constData(), O_WRONLY | O_APPEND, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, kDisplayFd);
    const int spawned =
        posix_spawn(&pid, storage.first().constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(writeEnd);
    if (spawned != 0) {
        pid = -1;
        ::close(readEnd);
        return false;
    }

    // The number followed by a newline, once the server accepts connections; end of file when
    // it gave up.
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n')) {
        const qint64 left = timeoutMs - clock.elapsed();
        pollfd entry{readEnd, POLLIN, 0};
        if (left <= 0)
            break;
        const int ready = ::poll(&entry, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            break;
        char buffer[32];
        const ssize_t count = ::read(readEnd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        number.append(buffer, int(count));
    }
    ::close(readEnd);
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!number.contains('\n') || !ok) {
        stop();
        return false;
    }
    displayName = QLatin1Char(':') + QString::number(display);
    return true;
}

void XServerProcess::stop()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (clock.elapsed() > 5000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        QThread::msleep(5);
    }
    pid = -1;
}

QString XServerProcess::errorOutput() const
{
    QFile file(log.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(2000))
                                          : QString();
}
