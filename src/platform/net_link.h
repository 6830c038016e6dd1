// A connection to a server over TCP, in the clear or inside TLS: what an upload to a mail server
// talks through. TLS verifies the server's certificate chain against the system's trust store
// (and a CA file given), and the certificate's name against the host name; TLS 1.2 or newer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct NetLinkState;

struct NetLink {
  NetLinkState* state = nullptr;  // the system's socket and TLS session; nullptr when closed
  std::string failure;            // why the last call failed, in the system's or TLS's words
};

// Whether this build holds connections at all (false: it was built without a TLS library).
[[nodiscard]] bool net_links_built();

// Connects to host:port; every later send and receive gives up after `timeout_seconds` without
// progress. False with the reason in `failure`.
[[nodiscard]] bool net_connect(NetLink& link, const std::string& host, int port, int timeout_seconds);

// Whether TLS can run in this process. Where its library is not part of the binary (Linux:
// OpenSSL's libssl, which a run needs only once it starts TLS) it is loaded at the first call.
// False with the library that could not be loaded and why, in the loader's words, in
// `failure`, and the package that installs it in `package`.
[[nodiscard]] bool net_tls_loaded(std::string& failure, std::string& package);

// Starts TLS on the connection, verifying the server as `host` (a name or an address); `ca_file`
// (a DOS path, empty for none) is trusted beside the system's store. False with the reason (the failing
// certificate's, when it was the certificate).
[[nodiscard]] bool net_start_tls(NetLink& link, const std::string& host, const std::string& ca_file);

// Whether the connection runs inside TLS.
[[nodiscard]] bool net_is_private(const NetLink& link);

// Whether the server is this machine (a loopback address): the one place a password may go
// without TLS.
[[nodiscard]] bool net_peer_is_loopback(const NetLink& link);

// Sends all of the bytes; false with the reason.
[[nodiscard]] bool net_send(NetLink& link, std::string_view bytes);

// Receives what has come, at most `room` bytes: their count, 0 when the server closed the
// connection, -1 on an error (the reason in `failure`).
[[nodiscard]] long net_receive(NetLink& link, char* into, std::size_t room);

// Closes the connection (TLS said goodbye to first where it runs); the link is closed after it.
void net_close(NetLink& link);
