// Extension codes from a fresh table up to a full one. This program holds one test only, so the
// process-wide table starts empty.
#include "engine/Formats.h"

#include <gtest/gtest.h>

#include <string>

namespace qvn {
namespace {

TEST(FormatsInternLimit, FromFreshToFull) {
  ASSERT_EQ(Formats::extCount(), 1u);
  EXPECT_EQ(Formats::extID("README"), 0);
  EXPECT_EQ(Formats::extID("photo.JPG"), 1);
  EXPECT_EQ(Formats::extID("other.jpg"), 1);
  EXPECT_EQ(Formats::extID("Logo.svg"), 2);
  EXPECT_EQ(Formats::extID("photo.JPG"), 1);

  // Fill every code up to 65,534.
  for (std::size_t code = Formats::extCount(); code < Formats::kMaxExtCodes; ++code)
    ASSERT_EQ(Formats::internExt("f" + std::to_string(code)), code);
  ASSERT_EQ(Formats::extCount(), 65535u);
  EXPECT_EQ(Formats::extName(65534), "f65534");
  EXPECT_EQ(Formats::extName(65535), "");

  // Full: a new extension gets 0 and is not stored; known ones keep their codes.
  EXPECT_EQ(Formats::extID("x.brandnew"), 0);
  EXPECT_EQ(Formats::internExt("another"), 0);
  EXPECT_EQ(Formats::extCount(), 65535u);
  std::uint16_t code = 1234;
  EXPECT_FALSE(Formats::lookupExt("brandnew", code));
  EXPECT_EQ(code, 1234);
  EXPECT_EQ(Formats::extID("photo.jpg"), 1);
  EXPECT_EQ(Formats::internExt("f65534"), 65534);
  EXPECT_EQ(Formats::extID("README"), 0);
}

}  // namespace
}  // namespace qvn
