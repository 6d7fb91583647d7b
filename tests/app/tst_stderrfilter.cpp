/*
 * Checks that lines containing one known warning are removed from a stream while the rest passes
 * unchanged. This is done for the line splitter alone, for the filter loop between two pipes, and
 * for a probe program whose output is compared with an unfiltered run. The first two share one
 * table, so the same chunks must give the same bytes in both. The threaded tests rely on closing
 * the write end of the input: end of stream is what lets the filter finish and its thread be
 * joined.
 */
#include "app/StderrFilter.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kWarning = QByteArray(kVariableWidthWarning);

// Reads until end of stream, each wait bounded so that a filter that never closes its output
// fails the test instead of hanging it.
QByteArray readToEnd(int fd)
{
    QByteArray result;
    char chunk[4096];
    // The limit also bounds a stream that keeps delivering, at 10000 reads of up to 4096 bytes. A
    // timeout or an error ends the loop with what has arrived, so missing bytes show up in the
    // caller's comparison.
    for (int round = 0; round < 10000; ++round) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) <= 0)
            break;
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        result.append(chunk, int(count));
    }
    return result;
}

// Has no destructor, so the ends do not close by themselves. The tests close those they keep and
// leave the ones passed to runStderrFilter to it. Both stay -1 if no pipe could be made.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe()
    {
        int ends[2];
        if (::pipe(ends) == 0) {
            readEnd = ends[0];
            writeEnd = ends[1];
        }
    }
};

// runStderrFilter on a thread of its own, reading a pipe that the test writes. The thread is
// always joined, also when a check fails half-way.
class FilterThread
{
public:
    FilterThread() : thread(runStderrFilter, input.readEnd, output.writeEnd) {}
    // Closing the input has to come before the join, or the thread would go on waiting for more
    // data. After finish the thread is no longer joinable and only the read end is left to close.
    ~FilterThread()
    {
        closeInput();
        if (thread.joinable())
            thread.join();
        ::close(output.readEnd);
    }
    void write(const QByteArray &bytes)
    {
        writeAll(input.writeEnd, bytes.constData(), std::size_t(bytes.size()));
    }
    void closeInput()
    {
        // The -1 makes a second call harmless: finish and the destructor both come here, and by
        // then the old number may belong to another descriptor.
        if (input.writeEnd >= 0)
            ::close(input.writeEnd);
        input.writeEnd = -1;
    }
    // Ends the input and returns all that the filter passed on.
    QByteArray finish()
    {
        closeInput();
        // Reads before joining. If the output filled the pipe, the filter would block in its write
        // and a join placed first would not return.
        const QByteArray forwarded = readToEnd(output.readEnd);
        thread.join();
        return forwarded;
    }
    pthread_t handle() { return thread.native_handle(); }

private:
    // Members are initialised in the order of declaration, so both pipes have to stand before the
    // thread that receives their descriptors.
    Pipe input;
    Pipe output;
    std::thread thread;
};

// Identity of what descriptor 2 refers to.
QPair<dev_t, ino_t> standardErrorIdentity()
{
    // Device and inode name the open file itself, so a descriptor that was redirected is noticed
    // although its number is still 2.
    struct stat info {
    };
    ::fstat(STDERR_FILENO, &info);
    return {info.st_dev, info.st_ino};
}

// Atomic because the handler runs on the filter's thread while the test thread resets and reads
// the count.
std::atomic<int> gSignalsCaught{0};

void countSignal(int)
{
    ++gSignalsCaught;
}

} // namespace

class StderrFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void lineFilter_data();
    void lineFilter();
    void throughPipe_data();
    void throughPipe();
    void keepsReadingAfterInterruptedReads();
    void readErrorPutsStandardErrorBack();
    void filtersTheProgramsStandardError();
};

void StderrFilterTest::lineFilter_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("line split over reads")
        << QList<QByteArray>{"hel", "lo wo", "rld\n"} << QByteArray("hello world\n");
    QTest::newRow("several lines in one read")
        << QList<QByteArray>{"one\ntwo\nthree\n"} << QByteArray("one\ntwo\nthree\n");
    QTest::newRow("newline arriving alone")
        << QList<QByteArray>{"one", "\n", "two\nthr", "ee\n"} << QByteArray("one\ntwo\nthree\n");
    QTest::newRow("empty lines") << QList<QByteArray>{"\n\nx\n", "\n"} << QByteArray("\n\nx\n\n");

    const QByteArray longLine(2000, 'a');
    // The 2000 bytes come as 700 and 1300 and the newline only in a third piece, so the splitter
    // has to hold the text across reads.
    QTest::newRow("line longer than a read")
        << QList<QByteArray>{longLine.left(700), longLine.mid(700), "\nnext\n"}
        << longLine + "\nnext\n";

    QTest::newRow("filtered text at the start")
        << QList<QByteArray>{kWarning + ".  This may cause trouble.\nkept\n"}
        << QByteArray("kept\n");
    QTest::newRow("filtered text inside a line, neighbours kept in order")
        << QList<QByteArray>{"before\nqtermwidget: " + kWarning + " (really)\nafter\n"}
        << QByteArray("before\nafter\n");
    // The warning is cut after 10 bytes, so neither piece contains it whole; the decision has to
    // wait until the line is complete.
    QTest::newRow("filtered text split over reads")
        << QList<QByteArray>{"x " + kWarning.left(10), kWarning.mid(10) + " y", "\nkept\n"}
        << QByteArray("kept\n");
    QTest::newRow("filtered line longer than a read")
        << QList<QByteArray>{QByteArray(600, 'b') + kWarning + QByteArray(600, 'c') + "\nkept\n"}
        << QByteArray("kept\n");
    QTest::newRow("other letter case is kept")
        << QList<QByteArray>{kWarning.toLower() + "\n"} << kWarning.toLower() + "\n";
    QTest::newRow("part of the filtered text is kept")
        << QList<QByteArray>{kWarning.left(20) + "\n"} << kWarning.left(20) + "\n";

    // The first line is passed on, then "ta" and "il" are left over and come out as "tail" with no
    // newline added.
    QTest::newRow("text at end of stream passes without a newline")
        << QList<QByteArray>{"line\nta", "il"} << QByteArray("line\ntail");
    // Leftover text is tested for the warning too, not only complete lines.
    QTest::newRow("filtered text at end of stream is dropped")
        << QList<QByteArray>{"line\n", "and " + kWarning} << QByteArray("line\n");
    QTest::newRow("nothing at all") << QList<QByteArray>{} << QByteArray();
}

void StderrFilterTest::lineFilter()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, expected);

    StderrLineFilter filter(kVariableWidthWarning);
    QByteArray output;
    for (const QByteArray &chunk : chunks) {
        filter.append(chunk.constData(), std::size_t(chunk.size()));
        // One chunk may complete several lines, so they are taken until none is left. A line comes
        // with its newline; an unfinished one stays in the filter for the next chunk.
        while (const std::optional<std::string> line = filter.takeLine())
            output.append(line->data(), int(line->size()));
    }
    const std::string rest = filter.takeRemainder();
    output.append(rest.data(), int(rest.size()));
    QCOMPARE(output, expected);
}

void StderrFilterTest::throughPipe_data()
{
    lineFilter_data();
}

void StderrFilterTest::throughPipe()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, expected);

    const auto standardErrorBefore = standardErrorIdentity();
    FilterThread filter;
    for (const QByteArray &chunk : chunks) {
        filter.write(chunk);
        // Gives the filter the chance to read each chunk on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCOMPARE(filter.finish(), expected);
    // End of stream is no reason to touch descriptor 2.
    QVERIFY(standardErrorIdentity() == standardErrorBefore);
}

void StderrFilterTest::keepsReadingAfterInterruptedReads()
{
    struct sigaction counting = {};
    counting.sa_handler = countSignal;
    sigemptyset(&counting.sa_mask);
    counting.sa_flags = 0; // no SA_RESTART: a blocked read returns EINTR
    struct sigaction previous = {};
    QCOMPARE(::sigaction(SIGUSR1, &counting, &previous), 0);
    gSignalsCaught = 0;

    QByteArray forwarded;
    {
        // The inner scope joins the thread before the old handler returns, so no signal can reach
        // it under the default action, which would end the process.
        FilterThread filter;
        filter.write("first\n");
        // Each signal arrives while the thread waits in read().
        for (int i = 0; i < 3; ++i) {
            // The pause lets the thread get back into read. Signals of the same kind are not
            // queued, so sending them too close together could merge two and spoil the count of 3.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::pthread_kill(filter.handle(), SIGUSR1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        filter.write("second\n");
        forwarded = filter.finish();
    }
    ::sigaction(SIGUSR1, &previous, nullptr);

    QCOMPARE(gSignalsCaught.load(), 3);
    QCOMPARE(forwarded, QByteArray("first\nsecond\n"));
}

void StderrFilterTest::readErrorPutsStandardErrorBack()
{
    // Descriptor 2 writes into a pipe whose reader fails: reading from a write end fails at once
    // (EBADF) and stands in for any read error.
    Pipe redirected;
    Pipe original;
    // Keeps the real standard error, so that it can be put back before the last comparison reports
    // anything.
    const int savedStandardError = ::dup(STDERR_FILENO);
    QVERIFY(savedStandardError >= 0);
    QVERIFY(::dup2(redirected.writeEnd, STDERR_FILENO) >= 0);

    // Runs on the test's own thread, as the failing read makes it return by itself. It gets a
    // duplicate, so the original write end remains for the test to close.
    runStderrFilter(::dup(redirected.writeEnd), original.writeEnd);
    // Descriptor 2 now reaches the output the filter was given, not the abandoned pipe.
    writeAll(STDERR_FILENO, "after the filter ended\n", 23);

    ::dup2(savedStandardError, STDERR_FILENO);
    ::close(savedStandardError);
    ::close(redirected.readEnd);
    ::close(redirected.writeEnd);
    // Descriptor 2 had become a write end of this pipe. It was put back first, since end of stream
    // comes only when no write end is open.
    const QByteArray reached = readToEnd(original.readEnd);
    ::close(original.readEnd);
    QCOMPARE(reached, QByteArray("after the filter ended\n"));
}

void StderrFilterTest::filtersTheProgramsStandardError()
{
    // The unfiltered run supplies the expected text, so the test need not know all that the
    // libraries print.
    QProcess unfiltered;
    unfiltered.start(QStringLiteral(STDERR_FILTER_PROBE), {QStringLiteral("--unfiltered")});
    QVERIFY(unfiltered.waitForFinished(30000));
    const QByteArray everything = unfiltered.readAllStandardError();
    // The terminal library does print the warning, as a debug message.
    QVERIFY2(everything.contains(kWarning + ".  This may cause performance degradation"),
             everything.constData());

    QProcess probe;
    probe.start(QStringLiteral(STDERR_FILTER_PROBE), QStringList());
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    const QByteArray kept = probe.readAllStandardError();

    QVERIFY2(!kept.contains(kWarning), kept.constData());
    // Everything else arrives unchanged and in order, up to the last, unterminated text.
    QByteArray expected;
    for (const QByteArray &line : everything.split('\n')) {
        if (!line.contains(kWarning))
            expected += line + '\n';
    }
    // The loop adds a newline after the last piece as well: "a\nb" splits into a and b and is
    // joined to "a\nb\n". Removing one byte restores the original ending, with or without a final
    // newline.
    expected.chop(1);
    QCOMPARE(kept, expected);
    // These lines show that the probe really printed text before, during and after the warning, so
    // two empty outputs could not pass as equal.
    QVERIFY(kept.contains("plain line before the terminal\n"));
    QVERIFY(kept.contains("a Qt warning that stays\n"));
    QVERIFY(kept.endsWith("last line\nunterminated tail"));
}

QTEST_GUILESS_MAIN(StderrFilterTest)
#include "tst_stderrfilter.moc"
