#include "platform/user_locale.hpp"

#include <clocale>

namespace qm {

void take_user_locale() {
  // A locale the system lacks leaves the process as it was: "C" throughout.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace qm
