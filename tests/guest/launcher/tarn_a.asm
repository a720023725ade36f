; Edition A of the launcher's test game.
%define EXIT_CODE 21
%include "echo_start.inc"
