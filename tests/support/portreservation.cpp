/*
 * Holds a loopback port by keeping a bound socket open, then either closes it or passes it to a
 * QTcpServer. m_fd is -1 whenever this object owns no socket, which is what isValid() tests;
 * m_port keeps its number after either step.
 */
#include "portreservation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <QTcpServer>

PortReservation::PortReservation()
{
    m_fd = ::socket(AF_INET, (SOCK_STREAM | SOCK_CLOEXEC), 0);
    if (m_fd < 0)
        return;

    const int on = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // Binding to port 0 picks the port, and only getsockname() tells which one.
    if ((::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
        || (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        || (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0))
    {
        release();
        return;
    }
    m_port = ntohs(address.sin_port);
}

PortReservation::~PortReservation()
{
    release();
}

bool PortReservation::listen(QTcpServer &server)
{
    if (!isValid() || (::listen(m_fd, SOMAXCONN) != 0))
        return false;
    // If the server refuses the socket, m_fd is kept and the destructor closes it.
    if (!server.setSocketDescriptor(m_fd))
        return false;
    // the server owns the socket now
    m_fd = -1;
    return true;
}

void PortReservation::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

quint16 PortReservation::reserveUntilExit()
{
    // Static storage keeps each socket open until exit; a failed reservation yields port 0.
    static std::vector<std::unique_ptr<PortReservation>> held;
    held.push_back(std::make_unique<PortReservation>());
    return held.back()->port();
}
