/* The corpus programs' C library: character classes of ASCII. */
#ifndef CORPUS_CTYPE_H
#define CORPUS_CTYPE_H
int isdigit(int c);
int isspace(int c);
int isalpha(int c);
int isalnum(int c);
int isupper(int c);
int islower(int c);
int isxdigit(int c);
int isprint(int c);
int toupper(int c);
int tolower(int c);
#endif
