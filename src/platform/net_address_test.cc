#include "platform/net_address.h"

#include <gtest/gtest.h>

#include <array>

// A password goes in the clear only to this machine: only its own addresses are loopback.
TEST(NetAddress, LoopbackIsThisMachineAlone) {
  struct V4 {
    std::array<unsigned char, 4> address;
    bool loopback;
  };
  for (const V4& c : {V4{{127, 0, 0, 1}, true}, V4{{127, 255, 3, 9}, true}, V4{{128, 0, 0, 1}, false},
                      V4{{10, 0, 0, 127}, false}, V4{{1, 0, 0, 127}, false}, V4{{0, 0, 0, 0}, false}}) {
    SCOPED_TRACE(static_cast<int>(c.address[0]));
    EXPECT_EQ(is_loopback_v4(c.address), c.loopback);
  }
  struct V6 {
    std::array<unsigned char, 16> address;
    bool loopback;
  };
  for (const V6& c : {V6{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},
                      V6{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
                      V6{{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
                      V6{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, false},
                      // ::ffff:127.0.0.1 is not taken for this machine: only ::1 is
                      V6{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}, false}}) {
    SCOPED_TRACE(static_cast<int>(c.address[15]));
    EXPECT_EQ(is_loopback_v6(c.address), c.loopback);
  }
}
