#include "upload/imap_url.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadImapUrl, TheFormsOfAnAccount) {
  struct Case {
    const char* text;
    bool tls_at_once;
    const char* user;
    const char* host;
    int port;
    const char* folder;
    const char* why;
  };
  const Case cases[] = {
      {"imaps://taro@mail.example.jp", true, "taro", "mail.example.jp", 993, "", "imaps, no port"},
      {"imap://taro@mail.example.jp", false, "taro", "mail.example.jp", 143, "", "STARTTLS, no port"},
      {"imaps://taro@127.0.0.1:10993/Archive", true, "taro", "127.0.0.1", 10993, "Archive",
       "a port and a folder"},
      {"imaps://taro%40example.jp@imap.example.jp/Old/2002/", true, "taro@example.jp",
       "imap.example.jp", 993, "Old/2002", "an escaped @ in the user, folder levels, a last /"},
      {"imaps://a@b@host", true, "a@b", "host", 993, "", "the last @ ends the user"},
      {"imaps://taro@[::1]:1993/x", true, "taro", "::1", 1993, "x", "IPv6 in brackets"},
      {"imaps://taro@host/%E6%97%A5%E6%9C%AC", true, "taro", "host", 993, "\xE6\x97\xA5\xE6\x9C\xAC",
       "an escaped UTF-8 folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string fault;
    const std::optional<ImapUrl> url = read_imap_url(c.text, fault);
    ASSERT_TRUE(url.has_value()) << fault;
    EXPECT_EQ(url->tls_at_once, c.tls_at_once);
    EXPECT_EQ(url->user, c.user);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->folder, c.folder);
  }
}

TEST(ReadImapUrl, RefusesWhatIsNoAccount) {
  struct Case {
    const char* text;
    const char* fault;
  };
  const Case cases[] = {
      {"https://taro@host", "it begins with neither imaps:// nor imap://"},
      {"imaps://host", "it names no user (USER@HOST)"},
      {"imaps://@host", "it names no user (USER@HOST)"},
      {"imaps://taro@", "it names no host"},
      {"imaps://taro@:993", "it names no host"},
      {"imaps://taro@host:0", "the port is no number from 1 to 65535"},
      {"imaps://taro@host:65536", "the port is no number from 1 to 65535"},
      {"imaps://taro@host:99999999999", "the port is no number from 1 to 65535"},
      {"imaps://taro@host:", "the port is no number from 1 to 65535"},
      {"imaps://taro@host:99x", "the port is no number from 1 to 65535"},
      {"imaps://taro@[::1", "an IPv6 address lacks its \"]\""},
      {"imaps://ta%4@host", "the user name is not well formed"},
      {"imaps://ta%0Aro@host", "the user name is not well formed"},
      {"imaps://taro@host/a//b", "the folder is not well formed"},
      {"imaps://taro@host/a%0D%0Ab", "the folder is not well formed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string fault;
    EXPECT_FALSE(read_imap_url(c.text, fault).has_value());
    EXPECT_EQ(fault, c.fault);
  }
}

TEST(AccountName, NamesUserHostAndPort) {
  std::string fault;
  EXPECT_EQ(account_name(*read_imap_url("imap://taro@host/x", fault)), "taro@host:143");
  EXPECT_EQ(account_name(*read_imap_url("imaps://taro@[::1]:99", fault)), "taro@[::1]:99");
}

}  // namespace
