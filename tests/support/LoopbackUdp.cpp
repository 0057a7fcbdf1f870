/*
 * Opens an IPv4 datagram socket and binds it to the loopback address with port 0, so the kernel
 * assigns a free port; getsockname then reads that port back.
 */
#include "support/LoopbackUdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace station::test {

int BindLoopbackUdp(quint16& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // getsockname reports the port in network byte order, so it is converted before being handed
    // out.
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace station::test
