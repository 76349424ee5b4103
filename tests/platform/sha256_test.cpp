/*
 * Compares digests of an empty, a short and a million-byte input with known values, the last
 * spanning many blocks.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "platform/bytes.h"
#include "platform/sha256.h"

TEST(Sha256, KnownDigests) {
  struct Case {
    Bytes input;
    std::string_view hex;
  };
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{'a', 'b', 'c'}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input), c.hex) << c.input.size();
  // The raw digest holds bytes, not hex digits: "ba" becomes 0xba.
  EXPECT_EQ(sha256(Bytes{'a', 'b', 'c'})[0], 0xba);
}
