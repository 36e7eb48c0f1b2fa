// The language instance's creation from the environment when no choice is stored, in a
// process of its own so that nothing has created it yet.
#include <gtest/gtest.h>

#include "engine/Lang.h"
#include "platform/Defaults.h"

namespace qvn {
namespace {

TEST(LangEnvStartTest, ArabicSystemLanguageStartsInArabicWithoutStoringIt) {
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "ar_EG.UTF-8", 1);
  ASSERT_FALSE(Defaults::string("lang"));

  EXPECT_TRUE(Lang::shared().ar());
  EXPECT_TRUE(Lang::isAr());
  Defaults::reload();
  EXPECT_FALSE(Defaults::string("lang"));
}

}  // namespace
}  // namespace qvn
