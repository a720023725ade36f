; The Glide test program whose table of names does not point at the first name.
%define GLIDE_NO_TABLE
%include "glidetest.asm"
