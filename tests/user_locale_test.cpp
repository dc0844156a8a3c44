// The user's locale as the program takes it at start: the system's texts in the user's language,
// numbers in the "C" form whatever the language. The locales are the ones scripts/install-deps.sh
// generates.
#include "platform/user_locale.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <libintl.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qm {
namespace {

#ifdef _WIN32

// Windows speaks the user's language by itself; the C runtime's locale would only read the
// program's UTF-8 text in the ANSI code page.
TEST(UserLocale, LeavesTheCRuntimeInC) {
  take_user_locale();
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 20.5);
  EXPECT_STREQ(text, "20.5");
}

#else

// Runs take_user_locale with LC_ALL set as a user's session sets it, and puts the process back
// into "C" afterwards.
class UserLocale : public ::testing::Test {
 protected:
  void take(const char* locale) {
    ::setenv("LC_ALL", locale, 1);
    take_user_locale();
  }
  ~UserLocale() override {
    ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
  }
};

// GTK's own labels of its file dialogs come from its catalogue in the user's language.
TEST_F(UserLocale, TheFileDialogsLabelsAreInTheUsersLanguage) {
  take("ja_JP.UTF-8");
  ASSERT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "ja_JP.UTF-8")
      << "the locale is missing: run scripts/install-deps.sh";
  EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "キャンセル(_C)");
  EXPECT_STREQ(dgettext("gtk30", "_Save"), "保存(_S)");
  EXPECT_STREQ(dgettext("gtk30", "_Open"), "開く(_O)");
}

TEST_F(UserLocale, NumbersKeepTheirPointInALanguageWithADecimalComma) {
  take("de_DE.UTF-8");
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8")
      << "the locale is missing: run scripts/install-deps.sh";
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 20.5);
  EXPECT_STREQ(text, "20.5");
  EXPECT_EQ(std::strtod("20.5", nullptr), 20.5);
}

TEST_F(UserLocale, ALocaleTheSystemLacksLeavesC) {
  take("xx_YY.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C");
  EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "_Cancel");
}

#endif

}  // namespace
}  // namespace qm
