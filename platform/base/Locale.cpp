/*
 * Recognises the plain C locale by the codeset name glibc reports, so the fallback check must
 * follow the first setlocale.
 */
#include "platform/base/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

const char* Crt_locale_codeset()
{
    return nl_langinfo(CODESET);
}

bool Crt_locale_is_c()
{
    return strcmp(Crt_locale_codeset(), "ANSI_X3.4-1968") == 0;
}

void Crt_set_user_locale()
{
    setlocale(LC_CTYPE, "");
    if (Crt_locale_is_c())
        setlocale(LC_CTYPE, "C.UTF-8");
}
