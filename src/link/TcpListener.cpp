#include "link/TcpListener.h"

namespace station::link {

// No socket object is built; the descriptor's new owner must close it.
void TcpListener::incomingConnection(qintptr descriptor) {
    emit accepted(descriptor);
}

}  // namespace station::link
