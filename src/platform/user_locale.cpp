#include "platform/user_locale.hpp"

#include <clocale>

namespace qm {

void take_user_locale() {
#ifdef _WIN32
  // Windows speaks the user's language in its own texts and dialogs whatever the C runtime's
  // locale, and the user's locale there would read the program's UTF-8 text in the ANSI code
  // page: the runtime keeps "C".
#else
  // A locale the system lacks leaves the process as it was: "C" throughout.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
#endif
}

}  // namespace qm
