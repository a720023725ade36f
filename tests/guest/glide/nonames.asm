; The Glide test program whose table of names lacks the first name.
%define GLIDE_FIRST_NAME "_GRAADRAWLINE@9"
%include "glidetest.asm"
