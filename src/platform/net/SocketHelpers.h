#pragma once

// Socket chores shared by the network services: options, numeric IPv4 addresses and writes that
// never raise SIGPIPE. Private to PlatformNet.

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net::sockets {

bool setNonBlocking(int fd);
// Sends each write at once: the services' frames are small and latency matters more than packing.
bool setNoDelay(int fd);
// Numeric IPv4 only ("127.0.0.1"); names are not resolved.
std::optional<sockaddr_in> parseIPv4(std::string_view host, std::uint16_t port);
// The numeric host of an address.
std::string hostOf(const sockaddr_in& address);
// The address of the other end of a connected socket.
std::optional<sockaddr_in> peerAddressOf(int fd);
// The port a socket is bound to, 0 when unknown.
std::uint16_t boundPort(int fd);
// Binds `fd` to `address`, reusing a port a closed listener left in TIME_WAIT, and listens; false
// with errno set when either step failed.
bool bindAndListen(int fd, const sockaddr_in& address, int backlog);
// A non-blocking TCP socket that sends each write at once; -1 (errno set) when none could be opened.
int openStream();
// Begins connecting the non-blocking socket `fd`; false (errno set) when that failed at once.
bool beginConnect(int fd, const sockaddr_in& address);
// A non-blocking TCP socket that has begun connecting to `address`; -1 when that failed at once.
int startConnect(const sockaddr_in& address);
// Whether a connect begun on `fd` succeeded, asked once poll reports the socket writable or failed.
bool connectSucceeded(int fd);
// send() that reports a closed peer as EPIPE instead of raising SIGPIPE.
ssize_t sendNoSignal(int fd, const void* data, std::size_t size);
// Bytes waiting to be read on a socket (0 when unknown).
std::size_t bytesWaiting(int fd);

}  // namespace platform::net::sockets
