// The askpass program that Velmora gives ssh. ssh runs it with its question as the only
// argument and reads the answer from its standard output. It holds no secret of its own: it
// passes the question to the Velmora that started ssh, over the socket and with the one-time
// token named in its environment, and prints what comes back. Exit status 1 means "no answer"
// (refused, cancelled, or no Velmora to ask).
//
// Request: three lines, the token, the kind of question (SSH_ASKPASS_PROMPT, usually empty) and
// the question in hex. Answer: "ok " and the answer in hex, or "no"; one line each.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Larger answers are no passwords; the bound also ends the read loop.
const size_t kMaxReply = 64 * 1024;

std::string toHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

bool fromHex(const std::string &hex, std::string *bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(char(high * 16 + low));
    }
    return true;
}

bool writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

// Wipes what held the answer before the memory is given back.
void wipe(std::string &text)
{
    volatile char *p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

} // namespace

int main(int argc, char **argv)
{
    const char *socketPath = std::getenv("VELMORA_ASKPASS_SOCKET");
    const char *token = std::getenv("VELMORA_ASKPASS_TOKEN");
    const char *kind = std::getenv("SSH_ASKPASS_PROMPT");
    if (!socketPath || !token || argc < 2)
        return 1;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(socketPath) >= sizeof address.sun_path)
        return 1;
    std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 1;

    const std::string request =
        std::string(token) + '\n' + (kind ? kind : "") + '\n' + toHex(argv[1]) + '\n';
    if (!writeAll(fd, request))
        return 1;

    std::string reply;
    char buffer[4096];
    while (reply.size() < kMaxReply && reply.find('\n') == std::string::npos) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        reply.append(buffer, size_t(got));
    }
    ::close(fd);
    std::memset(buffer, 0, sizeof buffer);

    const size_t end = reply.find('\n');
    int status = 1;
    if (end != std::string::npos && reply.compare(0, 3, "ok ") == 0) {
        std::string answer;
        if (fromHex(reply.substr(3, end - 3), &answer) && writeAll(STDOUT_FILENO, answer) &&
            writeAll(STDOUT_FILENO, "\n"))
            status = 0;
        wipe(answer);
    }
    wipe(reply);
    return status;
}
