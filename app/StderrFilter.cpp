#include "app/StderrFilter.h"

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Owned by the main thread: a further duplicate of the original standard error, and the signal
// that the filter thread has ended.
int gOriginalStderr = -1;
std::future<void> gFilterFinished;

bool refersToSameFile(int a, int b)
{
    struct stat first {
    };
    struct stat second {
    };
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void duplicateOnto(int from, int to)
{
    while (::dup2(from, to) < 0 && errno == EINTR) {
    }
}

} // namespace

StderrLineFilter::StderrLineFilter(std::string_view droppedText) : droppedText(droppedText) {}

void StderrLineFilter::append(const char *data, std::size_t size)
{
    buffer.erase(0, lineStart);
    lineStart = 0;
    buffer.append(data, size);
}

std::optional<std::string> StderrLineFilter::takeLine()
{
    for (;;) {
        const std::size_t newline = buffer.find('\n', lineStart);
        if (newline == std::string::npos)
            return std::nullopt;
        const std::string_view line(buffer.data() + lineStart, newline - lineStart);
        lineStart = newline + 1;
        if (line.find(droppedText) == std::string_view::npos)
            return std::string(line) + '\n';
    }
}

std::string StderrLineFilter::takeRemainder()
{
    std::string rest = buffer.substr(lineStart);
    buffer.clear();
    lineStart = 0;
    if (rest.find(droppedText) != std::string::npos)
        return {};
    return rest;
}

void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= std::size_t(written);
    }
}

void runStderrFilter(int readFd, int outputFd)
{
    StderrLineFilter filter(kVariableWidthWarning);
    char chunk[512];
    for (;;) {
        const ssize_t count = ::read(readFd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filter.append(chunk, std::size_t(count));
        while (const std::optional<std::string> line = filter.takeLine())
            writeAll(outputFd, line->data(), line->size());
    }

    // At end of stream nobody writes into the pipe any more. After a read error descriptor 2 may
    // still do so; once the read end is closed, the next write there would raise SIGPIPE.
    if (refersToSameFile(STDERR_FILENO, readFd))
        duplicateOnto(outputFd, STDERR_FILENO);

    const std::string rest = filter.takeRemainder();
    writeAll(outputFd, rest.data(), rest.size());
    ::close(readFd);
    ::close(outputFd);
}

void installStderrWarningFilter()
{
    if (gOriginalStderr >= 0)
        return;

    // Close-on-exec keeps the pipe's read end and the saved descriptors out of ssh and the shells
    // started later; descriptor 2 itself stays inheritable.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    const int readEnd = pipeEnds[0];
    const int writeEnd = pipeEnds[1];

    const int threadOutput = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int originalStderr = threadOutput < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (originalStderr < 0) {
        if (threadOutput >= 0)
            ::close(threadOutput);
        ::close(readEnd);
        ::close(writeEnd);
        return;
    }
    if (::dup2(writeEnd, STDERR_FILENO) < 0) {
        ::close(originalStderr);
        ::close(threadOutput);
        ::close(readEnd);
        ::close(writeEnd);
        return;
    }
    ::close(writeEnd);

    try {
        std::promise<void> finished;
        std::future<void> whenFinished = finished.get_future();
        std::thread([readEnd, threadOutput, finished = std::move(finished)]() mutable {
            runStderrFilter(readEnd, threadOutput);
            finished.set_value();
        }).detach();
        gFilterFinished = std::move(whenFinished);
        gOriginalStderr = originalStderr;
    } catch (const std::system_error &) {
        // Without a reader the pipe would fill up and block every later write to standard error.
        duplicateOnto(originalStderr, STDERR_FILENO);
        ::close(originalStderr);
        ::close(threadOutput);
        ::close(readEnd);
    }
}

void finishStderrWarningFilter(std::chrono::milliseconds timeout)
{
    if (gOriginalStderr < 0)
        return;
    // Replacing descriptor 2 closes the pipe's last write end, unless a child process inherited
    // one; then the thread is not waited for longer than the time given.
    duplicateOnto(gOriginalStderr, STDERR_FILENO);
    ::close(gOriginalStderr);
    gOriginalStderr = -1;
    if (gFilterFinished.valid())
        gFilterFinished.wait_for(timeout);
}
