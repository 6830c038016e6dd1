// Which addresses are this machine's own, the same rule on every system: the peer's address is
// found by each system's sockets (net_link_posix.cc, net_link_win32.cc), judged here.
#pragma once

#include <algorithm>
#include <array>
#include <span>

// An IPv4 address in network byte order: 127.0.0.0/8.
[[nodiscard]] constexpr bool is_loopback_v4(std::span<const unsigned char, 4> address) {
  return address[0] == 127;
}

// An IPv6 address in network byte order: ::1.
[[nodiscard]] constexpr bool is_loopback_v6(std::span<const unsigned char, 16> address) {
  constexpr std::array<unsigned char, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::equal(address.begin(), address.end(), kLoopback.begin());
}
