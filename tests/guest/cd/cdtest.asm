; The machine-level half of the CD test program: its entry and its
; software-interrupt helpers.

bits 32

extern cd_main

global _start
global int21, int2f, int31

%include "../dos/int_helper.inc"

section .text

_start:
    mov ax, ds
    mov es, ax
    call cd_main
    mov ah, 0x4C
    int 0x21
.never:
    jmp .never

INT_HELPER int21, 0x21
INT_HELPER int2f, 0x2F
INT_HELPER int31, 0x31
