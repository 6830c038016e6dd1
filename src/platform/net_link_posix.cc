// TCP through the POSIX sockets, TLS through OpenSSL, which is loaded when the first TLS link
// starts: the binary does not need libssl to start, and a run that never starts TLS does not
// hold its pages (about 2 MiB).
#include "platform/net_link.h"
#include "platform/net_address.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/dos_path.h"

namespace {

// Every OpenSSL function this file calls, each pointer typed by the function's declaration in
// OpenSSL's headers, so that a call through it is checked as a direct call is. The headers'
// macros that stand for a function (SSL_set_tlsext_host_name is SSL_ctrl) are called through
// the function they stand for.
#define MAILSIFT_OPENSSL_FUNCTIONS(X)                                                            \
  X(TLS_client_method)                                                                          \
  X(SSL_CTX_new)                                                                                \
  X(SSL_CTX_ctrl)                                                                               \
  X(SSL_CTX_set_verify)                                                                         \
  X(SSL_CTX_set_default_verify_paths)                                                           \
  X(SSL_CTX_load_verify_locations)                                                              \
  X(SSL_CTX_free)                                                                               \
  X(SSL_new)                                                                                    \
  X(SSL_set_fd)                                                                                 \
  X(SSL_get0_param)                                                                             \
  X(SSL_ctrl)                                                                                   \
  X(SSL_connect)                                                                                \
  X(SSL_get_verify_result)                                                                      \
  X(SSL_write_ex)                                                                               \
  X(SSL_read_ex)                                                                                \
  X(SSL_get_error)                                                                              \
  X(SSL_shutdown)                                                                               \
  X(SSL_free)                                                                                   \
  X(X509_VERIFY_PARAM_set1_ip_asc)                                                              \
  X(X509_VERIFY_PARAM_set_hostflags)                                                            \
  X(X509_VERIFY_PARAM_set1_host)                                                                \
  X(X509_verify_cert_error_string)                                                              \
  X(ERR_get_error)                                                                              \
  X(ERR_clear_error)                                                                            \
  X(ERR_error_string_n)

struct OpenSsl {
#define MAILSIFT_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
  MAILSIFT_OPENSSL_FUNCTIONS(MAILSIFT_OPENSSL_POINTER)
#undef MAILSIFT_OPENSSL_POINTER
};

// The names libssl is looked for by: the soname of the library the build found, then that of
// the major version of the headers (the same, unless the build found a static library).
constexpr bool kHeadersOf3 = OPENSSL_VERSION_NUMBER >= 0x30000000L;
constexpr std::array<const char*, 2> kLibsslNames = {MAILSIFT_LIBSSL,
                                                     kHeadersOf3 ? "libssl.so.3" : "libssl.so.1.1"};

struct OpenSslLoad {
  OpenSsl functions;
  bool loaded = false;
  std::string failure;  // the loader's words: the library that could not be loaded, and why
};

// Points `into` at the library's function `name`; false with the loader's words.
template <typename Function>
bool find_function(void* library, const char* name, Function& into, std::string& failure) {
  void* found = ::dlsym(library, name);
  if (found == nullptr) {
    const char* why = ::dlerror();
    failure = why != nullptr ? why : name;
    return false;
  }
  into = reinterpret_cast<Function>(found);
  return true;
}

// Loads libssl (and libcrypto, which it pulls in) and finds every function in it. A library
// once loaded stays for the rest of the process: OpenSSL cleans up at the process's exit.
OpenSslLoad load_openssl() {
  OpenSslLoad load;
  void* library = nullptr;
  for (const char* name : kLibsslNames) {
    library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) break;
    const char* why = ::dlerror();
    if (load.failure.empty()) load.failure = why != nullptr ? why : name;
  }
  if (library == nullptr) return load;
  load.failure.clear();
#define MAILSIFT_OPENSSL_FIND(name) \
  if (!find_function(library, #name, load.functions.name, load.failure)) return load;
  MAILSIFT_OPENSSL_FUNCTIONS(MAILSIFT_OPENSSL_FIND)
#undef MAILSIFT_OPENSSL_FIND
  load.loaded = true;
  return load;
}

// The one load of the process, at the first call (threads that ask at once wait for it).
const OpenSslLoad& openssl() {
  static const OpenSslLoad load = load_openssl();
  return load;
}

// The functions of the loaded library; only once openssl().loaded.
const OpenSsl& tls() { return openssl().functions; }

}  // namespace

struct NetLinkState {
  int socket = -1;
  SSL_CTX* context = nullptr;
  SSL* tls = nullptr;
};

namespace {

std::string system_reason(int error) { return std::strerror(error); }

// The first error on OpenSSL's queue, else the system's; the queue is left empty.
std::string tls_reason() {
  const unsigned long error = tls().ERR_get_error();
  tls().ERR_clear_error();
  if (error == 0) return errno != 0 ? system_reason(errno) : "the connection was closed";
  char text[256];
  tls().ERR_error_string_n(error, text, sizeof text);
  return text;
}

// Whether the text is an IPv4 or IPv6 address rather than a name.
bool is_address(const std::string& host) {
  unsigned char bytes[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

}  // namespace

bool net_links_built() { return true; }

bool net_connect(NetLink& link, const std::string& host, int port, int timeout_seconds) {
  net_close(link);
  // A server that closes while a write is under way must end the write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int looked_up = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (looked_up != 0) {
    link.failure = gai_strerror(looked_up);
    return false;
  }
  int fd = -1;
  int error = 0;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    timeval limit{};
    limit.tv_sec = timeout_seconds;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    link.failure = system_reason(error);
    return false;
  }
  link.state = new NetLinkState{.socket = fd};
  return true;
}

bool net_tls_loaded(std::string& failure, std::string& package) {
  if (openssl().loaded) return true;
  failure = openssl().failure;
  package = MAILSIFT_LIBSSL_PACKAGE;
  return false;
}

bool net_start_tls(NetLink& link, const std::string& host, const std::string& ca_file) {
  NetLinkState& s = *link.state;
  if (!openssl().loaded) {
    link.failure = openssl().failure;
    return false;
  }
  tls().ERR_clear_error();
  s.context = tls().SSL_CTX_new(tls().TLS_client_method());
  if (s.context == nullptr) {
    link.failure = tls_reason();
    return false;
  }
  (void)tls().SSL_CTX_ctrl(s.context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  tls().SSL_CTX_set_verify(s.context, SSL_VERIFY_PEER, nullptr);
  if (tls().SSL_CTX_set_default_verify_paths(s.context) != 1) {
    link.failure = tls_reason();
    return false;
  }
  if (!ca_file.empty() &&
      tls().SSL_CTX_load_verify_locations(s.context, host_path(ca_file).c_str(), nullptr) != 1) {
    link.failure = ca_file + ": " + tls_reason();
    return false;
  }
  s.tls = tls().SSL_new(s.context);
  if (s.tls == nullptr || tls().SSL_set_fd(s.tls, s.socket) != 1) {
    link.failure = tls_reason();
    return false;
  }
  X509_VERIFY_PARAM* param = tls().SSL_get0_param(s.tls);
  if (is_address(host)) {
    (void)tls().X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    (void)tls().SSL_ctrl(s.tls, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                         const_cast<char*>(host.c_str()));
    tls().X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    (void)tls().X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  }
  errno = 0;
  if (tls().SSL_connect(s.tls) != 1) {
    const long verified = tls().SSL_get_verify_result(s.tls);
    link.failure = verified != X509_V_OK
                       ? std::string("the server's certificate is refused: ") +
                             tls().X509_verify_cert_error_string(verified)
                       : tls_reason();
    tls().ERR_clear_error();
    tls().SSL_free(s.tls);
    s.tls = nullptr;
    return false;
  }
  return true;
}

bool net_is_private(const NetLink& link) { return link.state != nullptr && link.state->tls != nullptr; }

bool net_peer_is_loopback(const NetLink& link) {
  if (link.state == nullptr) return false;
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(link.state->socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
  if (peer.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
    return is_loopback_v4(std::span<const unsigned char, 4>(
        reinterpret_cast<const unsigned char*>(&v4->sin_addr.s_addr), 4));
  }
  if (peer.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    return is_loopback_v6(std::span<const unsigned char, 16>(
        reinterpret_cast<const unsigned char*>(&v6->sin6_addr), 16));
  }
  return false;
}

bool net_send(NetLink& link, std::string_view bytes) {
  NetLinkState& s = *link.state;
  while (!bytes.empty()) {
    if (s.tls != nullptr) {
      std::size_t written = 0;
      errno = 0;
      if (tls().SSL_write_ex(s.tls, bytes.data(), bytes.size(), &written) != 1) {
        link.failure = tls_reason();
        return false;
      }
      bytes.remove_prefix(written);
    } else {
      const ssize_t written = ::send(s.socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        link.failure = system_reason(errno);
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  return true;
}

long net_receive(NetLink& link, char* into, std::size_t room) {
  NetLinkState& s = *link.state;
  for (;;) {
    if (s.tls != nullptr) {
      std::size_t got = 0;
      errno = 0;
      if (tls().SSL_read_ex(s.tls, into, room, &got) == 1) return static_cast<long>(got);
      const int error = tls().SSL_get_error(s.tls, 0);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (error == SSL_ERROR_SYSCALL && errno == 0) return 0;
      link.failure = tls_reason();
      return -1;
    }
    const ssize_t got = ::recv(s.socket, into, room, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      link.failure = errno == EAGAIN || errno == EWOULDBLOCK ? "the server did not answer in time"
                                                              : system_reason(errno);
      return -1;
    }
    return static_cast<long>(got);
  }
}

void net_close(NetLink& link) {
  NetLinkState* s = link.state;
  if (s == nullptr) return;
  if (s->tls != nullptr) {
    (void)tls().SSL_shutdown(s->tls);
    tls().SSL_free(s->tls);
  }
  if (s->context != nullptr) {
    tls().SSL_CTX_free(s->context);
    tls().ERR_clear_error();
  }
  if (s->socket >= 0) ::close(s->socket);
  delete s;
  link.state = nullptr;
}
