/* What x86emu takes from the X server's headers: the printf-format
   attribute of its log function. */
#ifndef CORPUS_XFUNCPROTO_H
#define CORPUS_XFUNCPROTO_H
#define _X_ATTRIBUTE_PRINTF(x, y) __attribute__((__format__(__printf__, x, y)))
#endif
