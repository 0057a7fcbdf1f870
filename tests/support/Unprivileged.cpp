/*
 * Forks a child that drops to a fixed unprivileged group and user, runs fn there, and writes its
 * result into a pipe. The parent reads until end of file, then reaps the child. Any abnormal or
 * non-zero exit means no result.
 */
#include "support/Unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace station::test {

std::optional<QByteArray> RunAsNobody(const std::function<QByteArray()>& fn) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The group is dropped first, because after setuid the child could no longer change it. A
        // failure exits with status 2, which the parent turns into nothing.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const QByteArray out = fn();
        // The result is written in one call. The child then leaves through _exit, which skips the
        // exit handlers inherited from the parent.
        [[maybe_unused]] auto w = ::write(fds[1], out.constData(), size_t(out.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buf[1024];
    // read returns 0 once the child has ended and its write end is closed. The parent closed its
    // own write end above, because otherwise this loop would never end.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal, or one that exited with status 2, gives nothing even if it wrote
    // something.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

}  // namespace station::test
