/* Plays another local user against the VNC tunnel: drops to the uid and gid given, reads a
 * socket path from standard input and tries to connect to it and to bind it until "stop" comes
 * (or standard input ends, or 60 s pass). Then prints what it reached:
 * "attempts=N connected=C bound=B". Written in C so that nothing runs before the privileges
 * are dropped. */
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

static int tryOnce(const char *path, int doBind)
{
    struct sockaddr_un address;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    int ok;
    if (fd < 0)
        return 0;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (doBind)
        ok = bind(fd, (struct sockaddr *)&address, sizeof address) == 0 && listen(fd, 1) == 0;
    else
        ok = connect(fd, (struct sockaddr *)&address, sizeof address) == 0;
    close(fd);
    return ok;
}

int main(int argc, char **argv)
{
    char path[256];
    long attempts = 0, connected = 0, bound = 0;
    time_t end;
    struct pollfd input = {0, POLLIN, 0};
    if (argc != 3)
        return 2;
    if (setgid((gid_t)atoi(argv[2])) != 0 || setuid((uid_t)atoi(argv[1])) != 0 || getuid() == 0)
        return 3;
    printf("dropped\n");
    fflush(stdout);
    if (!fgets(path, sizeof path, stdin))
        return 4;
    path[strcspn(path, "\n")] = '\0';
    end = time(NULL) + 60;
    while (time(NULL) < end) {
        ++attempts;
        connected += tryOnce(path, 0);
        /* Only where nothing is: a bind never replaces a file. */
        bound += tryOnce(path, 1);
        if (poll(&input, 1, 5) > 0)
            break;
    }
    printf("attempts=%ld connected=%ld bound=%ld\n", attempts, connected, bound);
    return 0;
}
