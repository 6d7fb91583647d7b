#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The warning that qtermwidget prints for every proportional font it is given. It is harmless and
// would otherwise be repeated on the terminal that started the program.
inline constexpr char kVariableWidthWarning[] = "Using a variable-width font in the terminal";

// Splits a byte stream into lines and holds back every line that contains a given text.
class StderrLineFilter
{
public:
    explicit StderrLineFilter(std::string_view droppedText);

    void append(const char *data, std::size_t size);
    // The next complete line that passes, with its newline; nothing while no further complete
    // line has arrived. Dropped lines are skipped.
    std::optional<std::string> takeLine();
    // What is left after the last newline, at end of stream: returned without an added newline,
    // or empty when it contains the dropped text.
    std::string takeRemainder();

private:
    std::string droppedText;
    std::string buffer;
    std::size_t lineStart = 0;
};

// Writes all bytes to fd, retrying interrupted writes; gives up, dropping the rest, when a write
// fails or writes nothing.
void writeAll(int fd, const char *data, std::size_t size);

// The filter thread's body: copies what arrives on readFd to outputFd, line by line, without the
// lines holding kVariableWidthWarning, until end of stream or a read error. When it ends while
// descriptor 2 still writes into the pipe it reads, it puts outputFd back on descriptor 2 first.
// Closes both descriptors.
void runStderrFilter(int readFd, int outputFd);

// Sends everything later written to descriptor 2 through runStderrFilter on a detached thread.
// Either that is in place afterwards or descriptor 2 is as it was.
void installStderrWarningFilter();

// For the end of the program: puts the original standard error back on descriptor 2 and waits,
// at most for the time given, until the filter thread has passed on what it still held. Without
// this the last lines written before exit could be lost with the thread. Does nothing when no
// filter was installed.
void finishStderrWarningFilter(std::chrono::milliseconds timeout);
