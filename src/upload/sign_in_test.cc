#include "upload/sign_in.h"

#include <gtest/gtest.h>

namespace {

TEST(NetrcPassword, TheEntryOfTheHostAndUser) {
  const std::string netrc =
      "machine other.example login taro password other\n"
      "machine imap.example.jp\n  login hanako\n  password hanako-pw\n"
      "machine imap.example.jp login taro password taro-pw\n"
      "default login anyone password default-pw\n";
  struct Case {
    const char* host;
    const char* user;
    const char* password;  // nullptr: none
    const char* why;
  };
  const Case cases[] = {
      {"imap.example.jp", "taro", "taro-pw", "the machine and login"},
      {"imap.example.jp", "hanako", "hanako-pw", "an entry over several lines"},
      {"other.example", "taro", "other", "another machine"},
      {"nowhere.example", "anyone", "default-pw", "the default entry"},
      {"nowhere.example", "taro", nullptr, "the default entry is another user's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<std::string> password = netrc_password(netrc, c.host, c.user);
    if (c.password == nullptr) {
      EXPECT_FALSE(password.has_value());
    } else {
      EXPECT_EQ(password.value_or("(none)"), c.password);
    }
  }
  EXPECT_EQ(netrc_password("machine h password p\n", "h", "u").value_or("(none)"), "p");
  EXPECT_FALSE(netrc_password("machine h login u\n", "h", "u").has_value());
}

TEST(Xoauth2Response, UserAndBearerTokenAsTheMechanismDefinesIt) {
  // The example that the mechanism's definition gives, byte for byte.
  EXPECT_EQ(xoauth2_response("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
            "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52"
            "YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==");
}

}  // namespace
