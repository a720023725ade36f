; A recursion deeper than the game's stack holds: it says that it starts,
; then calls itself a hundred million levels deep, each guest call a host
; call on the game thread's 512 MiB stack, which runs out long before.
; Were it ever to come back, it would say so and exit with code 0.
bits 32

section .text
global _start

_start:
    mov edx, starting
    mov ecx, starting_length
    call say
    ; The guest's own stack, a byte per level and then some, well clear of
    ; the program's image.
    mov esp, 0xC0000000
    mov ecx, 100000000
    call down
    mov edx, back
    mov ecx, back_length
    call say
    mov ax, 0x4C00
    int 0x21

down:
    dec ecx
    jz .bottom
    call down
.bottom:
    ret

; Writes ECX bytes at EDX to standard output.
say:
    mov ah, 0x40
    mov ebx, 1
    int 0x21
    ret

section .data

starting: db "recursing", 13, 10
starting_length equ $ - starting
back: db "came back", 13, 10
back_length equ $ - back
