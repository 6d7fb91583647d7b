#include "app/StderrFilter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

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
    // Close-on-exec keeps both ends and the saved descriptor out of ssh and the shells started
    // later; descriptor 2 itself stays inheritable.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    const int readEnd = pipeEnds[0];
    const int writeEnd = pipeEnds[1];

    const int originalStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (originalStderr < 0) {
        ::close(readEnd);
        ::close(writeEnd);
        return;
    }
    if (::dup2(writeEnd, STDERR_FILENO) < 0) {
        ::close(originalStderr);
        ::close(readEnd);
        ::close(writeEnd);
        return;
    }
    ::close(writeEnd);

    try {
        std::thread(runStderrFilter, readEnd, originalStderr).detach();
    } catch (const std::system_error &) {
        // Without a reader the pipe would fill up and block every later write to standard error.
        duplicateOnto(originalStderr, STDERR_FILENO);
        ::close(originalStderr);
        ::close(readEnd);
    }
}
