#pragma once

// A TCP port on 127.0.0.1 that stays this test's until the server under
// test binds it.
//
// The socket is bound to port 0 with SO_REUSEADDR and never listens: while
// it is open the kernel hands the port to no other port-0 bind (ctest runs
// the suites in parallel), yet a server that sets SO_REUSEADDR itself (a
// QTcpServer on Unix, the engine's listen sockets) can still bind and
// listen on it. Only TCP is reserved.

#include <QtGlobal>

class QTcpServer;

class PortReservation
{
    Q_DISABLE_COPY_MOVE(PortReservation)

public:
    PortReservation();
    ~PortReservation();

    bool isValid() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }

    // Hands the bound socket itself to a server: it listens on the
    // reserved port with no moment in which the port is free.
    bool listen(QTcpServer &server);

    // Gives the reservation up (the server under test has bound the port).
    void release();

    // A port kept reserved until the test process ends, for fixtures that
    // only pass the number on.
    static quint16 reserveUntilExit();

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
