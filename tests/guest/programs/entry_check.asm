; _start is 16 bytes into the text: the LE's entry must be there.
bits 32
section .text
not_the_entry:
    times 15 nop
    ret
global _start
_start:
    mov eax, 1
    ret
