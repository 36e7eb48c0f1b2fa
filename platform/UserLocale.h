#pragma once
// The user's formats: the locales that dates and numbers are shown in, read from the POSIX
// environment the way the C library reads it (LC_ALL, else the category's own variable, else
// LANG; a variable set to the empty text counts as unset) and handed to ICU explicitly.
// ICU's own default locale is not used for them: it reads an empty LC_ALL as its root locale.

#include <unicode/locid.h>

#include <string>
#include <string_view>

namespace qvn {

struct UserLocale {
  // The locale of dates and times: LC_ALL, else LC_TIME, else LANG.
  static icu::Locale dates();
  // The locale of numbers: LC_ALL, else LC_NUMERIC, else LANG.
  static icu::Locale numbers();

  // The POSIX locale name that decides the category whose own variable is `categoryVariable`
  // ("LC_TIME", "LC_NUMERIC"): the first of LC_ALL, that variable and LANG that is set and not
  // empty; empty when none is.
  static std::string posixName(const char* categoryVariable);

  // The ICU locale id of a POSIX locale name "language[_territory][.codeset][@modifier]": the
  // codeset is dropped ("de_DE.UTF-8" is "de_DE"), a script modifier becomes the script
  // ("sr_RS@latin" is "sr_Latn_RS"), any other modifier is dropped. "C", "POSIX" (with or
  // without a codeset), the empty name and a name that is no locale name at all (a path, stray
  // characters) are "en_US_POSIX".
  static std::string icuId(std::string_view posixName);
};

}  // namespace qvn
