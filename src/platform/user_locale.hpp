// The process's locale.
#pragma once

namespace qm {

// Takes the user's locale (LANG, LC_ALL and the rest) for everything but numbers: the system's
// own texts, the file dialogs' labels among them, then speak the user's language. Numbers keep
// the "C" form, so that a number the program formats reads back the same in every language.
// Call it first thing, before any library looks at the locale. On Windows, whose texts and
// dialogs follow the user's language by themselves, the C runtime stays in "C" throughout.
void take_user_locale();

}  // namespace qm
