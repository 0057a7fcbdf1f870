#pragma once

#include <QtGlobal>

namespace station::test {

// A UDP socket (a POSIX descriptor, for peers that run in threads of their own) bound to a free
// port on 127.0.0.1, which goes to `port`. The caller closes it.
int BindLoopbackUdp(quint16& port);

}  // namespace station::test
