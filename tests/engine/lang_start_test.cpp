// The language instance's creation from the stored choice, in a process of its own so that
// nothing has created it yet.
#include <gtest/gtest.h>

#include "engine/Lang.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"

namespace qvn {
namespace {

TEST(LangStartTest, EnglishUntilCreatedThenTheStoredChoice) {
  Defaults::set("lang", "ar");
  setenv("LANG", "en_US.UTF-8", 1);
  unsetenv("LANGUAGE");
  int posts = 0;
  std::uint64_t token = Notify::observe(kLanguageChangedNotification, [&] { ++posts; });

  EXPECT_FALSE(Lang::isAr());
  EXPECT_EQ(tr("Today"), "Today");
  EXPECT_EQ(trn(2, "1 visit", "%@ visits"), "2 visits");

  Lang& lang = Lang::shared();
  EXPECT_TRUE(lang.ar());
  EXPECT_TRUE(Lang::isAr());
  EXPECT_EQ(tr("Today"), "اليوم");
  EXPECT_EQ(posts, 0);  // creation is not a change
  EXPECT_EQ(&lang, &Lang::shared());
  Notify::remove(token);
}

}  // namespace
}  // namespace qvn
