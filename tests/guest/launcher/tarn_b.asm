; Edition B of the launcher's test game.
%define EXIT_CODE 22
%include "echo_start.inc"
