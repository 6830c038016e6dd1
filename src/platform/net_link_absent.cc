// A build without a TLS library (Linux without OpenSSL's headers): no connection is ever
// made.
#include "platform/net_link.h"

namespace {
constexpr const char* kAbsent = "this build has no TLS";
}

bool net_links_built() { return false; }

bool net_connect(NetLink& link, const std::string&, int, int) {
  link.failure = kAbsent;
  return false;
}

bool net_tls_loaded(std::string& failure, std::string&) {
  failure = kAbsent;
  return false;
}

bool net_start_tls(NetLink& link, const std::string&, const std::string&) {
  link.failure = kAbsent;
  return false;
}

bool net_is_private(const NetLink&) { return false; }

bool net_peer_is_loopback(const NetLink&) { return false; }

bool net_send(NetLink& link, std::string_view) {
  link.failure = kAbsent;
  return false;
}

long net_receive(NetLink& link, char*, std::size_t) {
  link.failure = kAbsent;
  return -1;
}

void net_close(NetLink& link) { link.state = nullptr; }
