#include "shell/toolkit_language.h"

#include <clocale>
#include <cstdlib>
#include <initializer_list>

namespace pivra {

void SetToolkitLanguage(bool german) {
    // gettext (GTK's catalogues) takes LANGUAGE first, but ignores it under the C locale, so a
    // German locale is looked for as well; the user's own locale stays where it will do.
    setenv("LANGUAGE", german ? "de" : "en", 1);
    bool set = false;
    if (german) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_AT.UTF-8", "de_CH.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                set = true;
                break;
            }
        }
    }
    if (!set && std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
}

AppMenuLabels AppMenuLabelsFor(bool german) {
    if (german) {
        return {"Über Pivra",       "Pivra beenden",     "Dienste",
                "Pivra ausblenden", "Andere ausblenden", "Alle einblenden"};
    }
    return {"About Pivra", "Quit Pivra", "Services", "Hide Pivra", "Hide Others", "Show All"};
}

}  // namespace pivra
