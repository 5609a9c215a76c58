// The C run time's character-type locale.
#pragma once

// The charset name of the current LC_CTYPE locale ("UTF-8", "ANSI_X3.4-1968" for C...).
const char* Crt_locale_codeset();

// True while LC_CTYPE is still the plain C/POSIX locale.
bool Crt_locale_is_c();

// Switches LC_CTYPE to the user's default locale, or to C.UTF-8 when that default is the
// plain C locale (Linux text is UTF-8 unless the user says otherwise). Meant to run once,
// at start-up or on first need, never per call from any thread.
void Crt_set_user_locale();
