// Letter case by the system's own tables, the same for every user (no
// locale of the user's).
#pragma once

// The lower case of one Unicode character; the character itself when it has
// none.
char32_t lower_case(char32_t character);
