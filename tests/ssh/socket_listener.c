/* Another process of the test's own user: listens on the Unix socket path given, prints
 * "listening" and holds the socket until standard input ends (or 60 s pass). */
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    struct sockaddr_un address;
    struct pollfd input = {0, POLLIN, 0};
    char buffer[64];
    int fd;
    if (argc != 2 || strlen(argv[1]) >= sizeof address.sun_path)
        return 2;
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, argv[1]);
    if (fd < 0 || bind(fd, (struct sockaddr *)&address, sizeof address) != 0 || listen(fd, 1) != 0)
        return 3;
    printf("listening\n");
    fflush(stdout);
    while (poll(&input, 1, 60000) > 0 && read(0, buffer, sizeof buffer) > 0) {
    }
    close(fd);
    unlink(argv[1]);
    return 0;
}
