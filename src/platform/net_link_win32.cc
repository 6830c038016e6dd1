// TCP through Winsock, TLS through Schannel (SSPI), the certificate checked by CryptoAPI's chain
// engine: system DLLs alone (ws2_32, secur32, crypt32), nothing beside the exe.
#include "platform/net_link.h"
#include "platform/net_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>
#include <wincrypt.h>
// For SECURITY_FLAG_IGNORE_CERT_CN_INVALID of the SSL chain policy; nothing of WinINet is called.
#include <wininet.h>
#define SECURITY_WIN32
#include <security.h>
// TLS_PARAMETERS and SCH_CREDENTIALS (Windows 10 1809 and newer), which need UNICODE_STRING.
#include <subauth.h>
#define SCHANNEL_USE_BLACKLISTS
#include <schannel.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32_support.h"

struct NetLinkState {
  SOCKET socket = INVALID_SOCKET;
  CredHandle credentials{};
  bool has_credentials = false;
  CtxtHandle context{};
  bool has_context = false;
  bool tls = false;                  // the handshake is done and the server verified
  SecPkgContext_StreamSizes sizes{};
  std::string sealed;                // bytes received from the server, not yet decrypted
  std::string opened;                // bytes decrypted, not yet handed out
  bool server_said_goodbye = false;  // close_notify came
  std::wstring target;               // the server's name or address, as the handshake names it
};

namespace {

constexpr DWORD kContextWanted = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                 ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;

// The system's words for a Win32, Winsock or SSPI error, with its number.
std::string system_reason(DWORD error) {
  char text[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                        text[length - 1] == '.')) {
    --length;
  }
  char number[32];
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(error));
  if (length == 0) return std::string("error ") + number;
  return std::string(text, length) + " (" + number + ")";
}

// Why the chain policy refused the server's certificate: the common reasons in words of their
// own, as a reader can act on them, the others in the system's.
std::string certificate_reason(DWORD error, const std::string& host) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return "hostname mismatch: the certificate is not for " + host;
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
      return "its chain ends in a root certificate that is not trusted (self-signed or unknown CA)";
    case static_cast<DWORD>(CERT_E_CHAINING):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDCA):
      return "no chain to a trusted CA (its issuer is unknown: self-signed or a CA of its own)";
    case static_cast<DWORD>(CERT_E_EXPIRED):
      return "the certificate has expired or is not yet valid";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
      return "the certificate is not for a server's authentication";
    case static_cast<DWORD>(CRYPT_E_REVOKED):
      return "the certificate is revoked";
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
      return "a signature in the chain does not verify";
    default:
      return system_reason(error);
  }
}

// The policy's error for what the chain engine found wrong with the chain, 0 for nothing. The
// SSL policy judges these too on Windows, but not everywhere (Wine's passes a chain that
// reaches no root at all), so any fault of the chain refuses it here first.
DWORD chain_fault(DWORD trust_error) {
  if (trust_error == CERT_TRUST_NO_ERROR) return 0;
  if (trust_error & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return static_cast<DWORD>(TRUST_E_CERT_SIGNATURE);
  if (trust_error & CERT_TRUST_IS_REVOKED) return static_cast<DWORD>(CRYPT_E_REVOKED);
  if (trust_error & CERT_TRUST_IS_NOT_TIME_VALID) return static_cast<DWORD>(CERT_E_EXPIRED);
  if (trust_error & CERT_TRUST_IS_UNTRUSTED_ROOT) return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  if (trust_error & CERT_TRUST_IS_PARTIAL_CHAIN) return static_cast<DWORD>(CERT_E_CHAINING);
  if (trust_error & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return static_cast<DWORD>(CERT_E_WRONG_USAGE);
  return static_cast<DWORD>(CERT_E_CHAINING);
}

bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool send_raw(NetLink& link, const char* bytes, std::size_t size) {
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    const int written = ::send(link.state->socket, bytes, chunk, 0);
    if (written == SOCKET_ERROR || written == 0) {
      const int error = WSAGetLastError();
      link.failure = error == WSAETIMEDOUT ? "the server did not take the bytes in time" : system_reason(error);
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Appends what has come from the socket to `sealed`: the count, 0 when the server closed, -1
// on an error (the reason in `failure`).
long receive_raw(NetLink& link) {
  char buffer[16384];
  const int got = ::recv(link.state->socket, buffer, sizeof buffer, 0);
  if (got == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    link.failure = error == WSAETIMEDOUT ? "the server did not answer in time" : system_reason(error);
    return -1;
  }
  link.state->sealed.append(buffer, static_cast<std::size_t>(got));
  return got;
}

// Sends a token that Schannel made and frees it.
bool send_token(NetLink& link, SecBuffer& token) {
  bool sent = true;
  if (token.pvBuffer != nullptr) {
    if (token.cbBuffer > 0) sent = send_raw(link, static_cast<const char*>(token.pvBuffer), token.cbBuffer);
    FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = nullptr;
  }
  return sent;
}

// The handshake, from its start (`sealed` empty, no context yet) or a later one the server asks
// for (the bytes of its message in `sealed`); what follows the handshake stays in `sealed`.
bool handshake(NetLink& link) {
  NetLinkState& s = *link.state;
  bool need_more = !s.has_context;  // the first call makes the ClientHello from nothing
  for (;;) {
    if (need_more && s.has_context) {
      const long got = receive_raw(link);
      if (got <= 0) {
        if (got == 0) link.failure = "the server closed the connection during the TLS handshake";
        return false;
      }
    }
    SecBuffer in[2] = {};
    in[0].BufferType = SECBUFFER_TOKEN;
    in[0].pvBuffer = s.sealed.data();
    in[0].cbBuffer = static_cast<unsigned long>(s.sealed.size());
    in[1].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {};
    out[0].BufferType = SECBUFFER_TOKEN;
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
    unsigned long got_flags = 0;
    const bool first = !s.has_context;
    const SECURITY_STATUS status = InitializeSecurityContextW(
        &s.credentials, first ? nullptr : &s.context, const_cast<wchar_t*>(s.target.c_str()), kContextWanted, 0, 0,
        first ? nullptr : &in_desc, 0, first ? &s.context : nullptr, &out_desc, &got_flags, nullptr);
    if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) s.has_context = true;
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      need_more = true;
      continue;
    }
    if (!send_token(link, out[0])) return false;
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED && status != SEC_I_INCOMPLETE_CREDENTIALS) {
      link.failure = system_reason(static_cast<DWORD>(status));
      return false;
    }
    // The server asked for a client certificate: none is given, and the same input goes again.
    if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
      need_more = false;
      continue;
    }
    if (!first) {
      if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && in[1].cbBuffer <= s.sealed.size()) {
        s.sealed.erase(0, s.sealed.size() - in[1].cbBuffer);
      } else {
        s.sealed.clear();
      }
    }
    if (status == SEC_E_OK) return true;
    need_more = s.sealed.empty();
  }
}

// The CA certificates of a PEM file as a store of their own; nullptr with the reason.
HCERTSTORE read_ca_file(const std::string& ca_file, std::string& reason) {
  std::wstring wide;
  if (!wide_path(ca_file, wide)) {
    reason = "no file name";
    return nullptr;
  }
  HANDLE file = open_for_reading(wide);
  if (file == INVALID_HANDLE_VALUE) {
    reason = system_reason(GetLastError());
    return nullptr;
  }
  std::string pem;
  char buffer[8192];
  DWORD got = 0;
  while (pem.size() < (1u << 24) && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pem.append(buffer, got);
  }
  CloseHandle(file);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (store == nullptr) {
    reason = system_reason(GetLastError());
    return nullptr;
  }
  constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view end = "-----END CERTIFICATE-----";
  int added = 0;
  for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
    const std::size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    const std::size_t length = stop + end.size() - at;
    DWORD size = 0;
    if (CryptStringToBinaryA(pem.data() + at, static_cast<DWORD>(length), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                             nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (CryptStringToBinaryA(pem.data() + at, static_cast<DWORD>(length), CRYPT_STRING_BASE64HEADER, der.data(),
                               &size, nullptr, nullptr) &&
          CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_USE_EXISTING,
                                           nullptr)) {
        ++added;
      }
    }
    at = stop + end.size();
  }
  if (added == 0) {
    CertCloseStore(store, 0);
    reason = "it holds no PEM certificate";
    return nullptr;
  }
  return store;
}

// The chain engine that trusts the system's roots and the CA file's; nullptr (the default
// engine) when no CA file is given. False with the reason.
bool chain_engine_for(const std::string& ca_file, HCERTCHAINENGINE& engine, std::string& reason) {
  engine = nullptr;
  if (ca_file.empty()) return true;
  HCERTSTORE cas = read_ca_file(ca_file, reason);
  if (cas == nullptr) return false;
  HCERTSTORE roots = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  HCERTSTORE system_roots = CertOpenSystemStoreW(0, L"ROOT");
  bool made = roots != nullptr;
  if (made && system_roots != nullptr) made = CertAddStoreToCollection(roots, system_roots, 0, 0) != FALSE;
  if (made) made = CertAddStoreToCollection(roots, cas, 0, 0) != FALSE;
  if (made) {
    CERT_CHAIN_ENGINE_CONFIG config{};
    // The size of the form that brought hExclusiveRoot (Windows 7), which every later Windows
    // and Wine take; Wine refuses the larger one of Windows 8.
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
    config.hExclusiveRoot = roots;
    made = CertCreateCertificateChainEngine(&config, &engine) != FALSE;
  }
  if (!made) reason = system_reason(GetLastError());
  // The engine holds its own references to the stores.
  if (roots != nullptr) CertCloseStore(roots, 0);
  if (system_roots != nullptr) CertCloseStore(system_roots, 0);
  CertCloseStore(cas, 0);
  return made;
}

// The bytes of an IPv4 or IPv6 address written as text; empty for a name.
std::string address_bytes(const std::string& host) {
  sockaddr_storage address{};
  int size = sizeof address;
  std::wstring wide(host.begin(), host.end());
  for (const int family : {AF_INET, AF_INET6}) {
    size = sizeof address;
    if (WSAStringToAddressW(wide.data(), family, nullptr, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      if (family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        return std::string(reinterpret_cast<const char*>(&v4->sin_addr), 4);
      }
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
      return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), 16);
    }
  }
  return {};
}

// Whether the certificate names the address among its subject alternative names (iPAddress),
// the one place an address may stand in it.
bool certificate_names_address(PCCERT_CONTEXT certificate, const std::string& address) {
  const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                                                      certificate->pCertInfo->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
    return false;
  }
  bool named = false;
  for (DWORD i = 0; i < names->cAltEntry && !named; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    named = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
            std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0;
  }
  LocalFree(names);
  return named;
}

// Verifies the server's certificate chain and its name; false with the reason. The chain
// policy matches a host name; an address is matched against the certificate's iPAddress names
// here, which the policy does not do everywhere (Wine's matches names alone).
bool verify_server(NetLink& link, const std::wstring& target, const std::string& host, const std::string& ca_file) {
  NetLinkState& s = *link.state;
  PCCERT_CONTEXT certificate = nullptr;
  const SECURITY_STATUS status = QueryContextAttributesW(&s.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
  if (status != SEC_E_OK || certificate == nullptr) {
    link.failure = "the server sent no certificate";
    return false;
  }
  HCERTCHAINENGINE engine = nullptr;
  std::string reason;
  if (!chain_engine_for(ca_file, engine, reason)) {
    CertFreeCertificateContext(certificate);
    link.failure = ca_file + ": " + reason;
    return false;
  }
  LPSTR server_use[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = server_use;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  bool trusted = false;
  if (!CertGetCertificateChain(engine, certificate, nullptr, certificate->hCertStore, &chain_para, 0, nullptr,
                               &chain)) {
    link.failure = "the server's certificate is refused: " + system_reason(GetLastError());
  } else {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(target.c_str());
    const std::string address = address_bytes(host);
    if (!address.empty()) ssl.fdwChecks = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    const DWORD chain_error = chain_fault(chain->TrustStatus.dwErrorStatus);
    if (chain_error != 0) {
      link.failure = "the server's certificate is refused: " + certificate_reason(chain_error, host);
    } else if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict)) {
      link.failure = "the server's certificate is refused: " + system_reason(GetLastError());
    } else if (verdict.dwError != 0) {
      link.failure = "the server's certificate is refused: " + certificate_reason(verdict.dwError, host);
    } else if (!address.empty() && !certificate_names_address(certificate, address)) {
      link.failure = "the server's certificate is refused: " +
                     certificate_reason(static_cast<DWORD>(CERT_E_CN_NO_MATCH), host);
    } else {
      trusted = true;
    }
    CertFreeCertificateChain(chain);
  }
  if (engine != nullptr) CertFreeCertificateChainEngine(engine);
  CertFreeCertificateContext(certificate);
  return trusted;
}

// Schannel's credentials for a client that checks the server itself: TLS 1.2 or newer. The
// newer form (SCH_CREDENTIALS, which TLS 1.3 needs) first; the older one where the system lacks
// it, with TLS 1.2 alone.
bool acquire_credentials(NetLink& link) {
  NetLinkState& s = *link.state;
  constexpr DWORD kFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  TLS_PARAMETERS older_refused{};
  older_refused.grbitDisabledProtocols = SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT |
                                         SP_PROT_TLS1_1_CLIENT | SP_PROT_PCT1_CLIENT;
  SCH_CREDENTIALS newer{};
  newer.dwVersion = SCH_CREDENTIALS_VERSION;
  newer.dwFlags = kFlags;
  newer.cTlsParameters = 1;
  newer.pTlsParameters = &older_refused;
  TimeStamp expiry{};
  SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                                     SECPKG_CRED_OUTBOUND, nullptr, &newer, nullptr, nullptr,
                                                     &s.credentials, &expiry);
  if (status != SEC_E_OK) {
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    older.dwFlags = kFlags;
    status = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                       &older, nullptr, nullptr, &s.credentials, &expiry);
  }
  if (status != SEC_E_OK) {
    link.failure = system_reason(static_cast<DWORD>(status));
    return false;
  }
  s.has_credentials = true;
  return true;
}

}  // namespace

bool net_links_built() { return true; }

bool net_connect(NetLink& link, const std::string& host, int port, int timeout_seconds) {
  net_close(link);
  if (!winsock_started()) {
    link.failure = "Winsock did not start";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int looked_up = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (looked_up != 0) {
    link.failure = system_reason(static_cast<DWORD>(looked_up));
    return false;
  }
  SOCKET socket = INVALID_SOCKET;
  int error = 0;
  for (const addrinfo* a = found; a != nullptr && socket == INVALID_SOCKET; a = a->ai_next) {
    socket = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
      error = WSAGetLastError();
      continue;
    }
    const DWORD limit = static_cast<DWORD>(timeout_seconds) * 1000;
    (void)::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    (void)::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    if (::connect(socket, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      error = WSAGetLastError();
      ::closesocket(socket);
      socket = INVALID_SOCKET;
    }
  }
  freeaddrinfo(found);
  if (socket == INVALID_SOCKET) {
    link.failure = system_reason(static_cast<DWORD>(error));
    return false;
  }
  link.state = new NetLinkState;
  link.state->socket = socket;
  return true;
}

// Schannel is part of the system.
bool net_tls_loaded(std::string&, std::string&) { return true; }

bool net_start_tls(NetLink& link, const std::string& host, const std::string& ca_file) {
  NetLinkState& s = *link.state;
  // The host is a name or an address in ASCII: its UTF-16 form is the same characters.
  s.target.assign(host.begin(), host.end());
  if (!acquire_credentials(link) || !handshake(link) || !verify_server(link, s.target, host, ca_file)) {
    return false;
  }
  if (QueryContextAttributesW(&s.context, SECPKG_ATTR_STREAM_SIZES, &s.sizes) != SEC_E_OK) {
    link.failure = "Schannel gave no record sizes";
    return false;
  }
  s.tls = true;
  return true;
}

bool net_is_private(const NetLink& link) { return link.state != nullptr && link.state->tls; }

bool net_peer_is_loopback(const NetLink& link) {
  if (link.state == nullptr) return false;
  sockaddr_storage peer{};
  int size = sizeof peer;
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
  if (!s.tls) return send_raw(link, bytes.data(), bytes.size());
  std::vector<char> record(s.sizes.cbHeader + s.sizes.cbMaximumMessage + s.sizes.cbTrailer);
  while (!bytes.empty()) {
    const std::size_t part = std::min<std::size_t>(bytes.size(), s.sizes.cbMaximumMessage);
    std::memcpy(record.data() + s.sizes.cbHeader, bytes.data(), part);
    SecBuffer buffers[4] = {};
    buffers[0].BufferType = SECBUFFER_STREAM_HEADER;
    buffers[0].pvBuffer = record.data();
    buffers[0].cbBuffer = s.sizes.cbHeader;
    buffers[1].BufferType = SECBUFFER_DATA;
    buffers[1].pvBuffer = record.data() + s.sizes.cbHeader;
    buffers[1].cbBuffer = static_cast<unsigned long>(part);
    buffers[2].BufferType = SECBUFFER_STREAM_TRAILER;
    buffers[2].pvBuffer = record.data() + s.sizes.cbHeader + part;
    buffers[2].cbBuffer = s.sizes.cbTrailer;
    buffers[3].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = EncryptMessage(&s.context, 0, &desc, 0);
    if (status != SEC_E_OK) {
      link.failure = system_reason(static_cast<DWORD>(status));
      return false;
    }
    if (!send_raw(link, record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer)) return false;
    bytes.remove_prefix(part);
  }
  return true;
}

long net_receive(NetLink& link, char* into, std::size_t room) {
  NetLinkState& s = *link.state;
  if (!s.tls) {
    const int got = ::recv(s.socket, into, static_cast<int>(std::min<std::size_t>(room, 1 << 20)), 0);
    if (got == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      link.failure = error == WSAETIMEDOUT ? "the server did not answer in time" : system_reason(error);
      return -1;
    }
    return got;
  }
  while (s.opened.empty()) {
    if (s.server_said_goodbye) return 0;
    if (!s.sealed.empty()) {
      SecBuffer buffers[4] = {};
      buffers[0].BufferType = SECBUFFER_DATA;
      buffers[0].pvBuffer = s.sealed.data();
      buffers[0].cbBuffer = static_cast<unsigned long>(s.sealed.size());
      buffers[1].BufferType = SECBUFFER_EMPTY;
      buffers[2].BufferType = SECBUFFER_EMPTY;
      buffers[3].BufferType = SECBUFFER_EMPTY;
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = DecryptMessage(&s.context, &desc, 0, nullptr);
      if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
        std::string extra;
        for (const SecBuffer& b : buffers) {
          if (b.BufferType == SECBUFFER_DATA && b.pvBuffer != nullptr) {
            s.opened.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
          } else if (b.BufferType == SECBUFFER_EXTRA && b.pvBuffer != nullptr) {
            extra.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
          }
        }
        s.sealed = std::move(extra);
        if (status == SEC_I_CONTEXT_EXPIRED) s.server_said_goodbye = true;
        if (status == SEC_I_RENEGOTIATE) {
          // A message of the handshake after it (TLS 1.3's session tickets, a key update): it
          // goes back to the handshake, which keeps what follows it.
          if (!handshake(link)) return -1;
        }
        continue;
      }
      if (status != SEC_E_INCOMPLETE_MESSAGE) {
        link.failure = system_reason(static_cast<DWORD>(status));
        return -1;
      }
    }
    const long got = receive_raw(link);
    if (got < 0) return -1;
    if (got == 0) {
      if (s.sealed.empty()) return 0;
      link.failure = "the connection was closed inside a TLS record";
      return -1;
    }
  }
  const std::size_t count = std::min(room, s.opened.size());
  std::memcpy(into, s.opened.data(), count);
  s.opened.erase(0, count);
  return static_cast<long>(count);
}

void net_close(NetLink& link) {
  NetLinkState* s = link.state;
  if (s == nullptr) return;
  if (s->tls && !s->server_said_goodbye) {
    // close_notify, as Schannel makes it once told that the session ends.
    DWORD kind = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof kind, SECBUFFER_TOKEN, &kind};
    SecBufferDesc control_desc{SECBUFFER_VERSION, 1, &control};
    if (ApplyControlToken(&s->context, &control_desc) == SEC_E_OK) {
      SecBuffer out[1] = {};
      out[0].BufferType = SECBUFFER_TOKEN;
      SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
      unsigned long got_flags = 0;
      (void)InitializeSecurityContextW(&s->credentials, &s->context, nullptr, kContextWanted, 0, 0, nullptr, 0,
                                       nullptr, &out_desc, &got_flags, nullptr);
      (void)send_token(link, out[0]);
    }
  }
  if (s->has_context) DeleteSecurityContext(&s->context);
  if (s->has_credentials) FreeCredentialsHandle(&s->credentials);
  if (s->socket != INVALID_SOCKET) ::closesocket(s->socket);
  delete s;
  link.state = nullptr;
}
