; A stand-in for an edition's SK.EXE, built from source: a DOS/4GW program
; whose code calls routines at the Miles entries of the edition "English CD
; 1.1.0" (its Miles origin 0x4098280 at the load base 0x4000000), which is
; how the build tells that edition's file from the others of its name.  It
; ends through DOS with exit code 7.
bits 32
%define ORIGIN 0x98280
section .text
global _start
_start:
    call miles_0
    call miles_1
    call miles_2
    call miles_3
    call miles_4
    call miles_5
    call miles_6
    call miles_7
    call miles_8
    call miles_9
    call miles_10
    call miles_11
    call miles_12
    call miles_13
    call miles_14
    call miles_15
    call miles_16
    call miles_17
    call miles_18
    call miles_19
    call miles_20
    call miles_21
    call miles_22
    call miles_23
    call miles_24
    call miles_25
    call miles_26
    mov eax, [exit_code]
    mov ah, 0x4C
    int 0x21
    ret
    times ORIGIN + 0x0 - ($ - $$) db 0xCC
miles_0:
    xor eax, eax
    ret
    times ORIGIN + 0x890 - ($ - $$) db 0xCC
miles_1:
    xor eax, eax
    ret
    times ORIGIN + 0x950 - ($ - $$) db 0xCC
miles_2:
    xor eax, eax
    ret
    times ORIGIN + 0xAF0 - ($ - $$) db 0xCC
miles_3:
    xor eax, eax
    ret
    times ORIGIN + 0xBA0 - ($ - $$) db 0xCC
miles_4:
    xor eax, eax
    ret
    times ORIGIN + 0xC50 - ($ - $$) db 0xCC
miles_5:
    xor eax, eax
    ret
    times ORIGIN + 0xD00 - ($ - $$) db 0xCC
miles_6:
    xor eax, eax
    ret
    times ORIGIN + 0xDB0 - ($ - $$) db 0xCC
miles_7:
    xor eax, eax
    ret
    times ORIGIN + 0xED0 - ($ - $$) db 0xCC
miles_8:
    xor eax, eax
    ret
    times ORIGIN + 0xF80 - ($ - $$) db 0xCC
miles_9:
    xor eax, eax
    ret
    times ORIGIN + 0x1080 - ($ - $$) db 0xCC
miles_10:
    xor eax, eax
    ret
    times ORIGIN + 0x1240 - ($ - $$) db 0xCC
miles_11:
    xor eax, eax
    ret
    times ORIGIN + 0x23F0 - ($ - $$) db 0xCC
miles_12:
    xor eax, eax
    ret
    times ORIGIN + 0x28B0 - ($ - $$) db 0xCC
miles_13:
    xor eax, eax
    ret
    times ORIGIN + 0x2A80 - ($ - $$) db 0xCC
miles_14:
    xor eax, eax
    ret
    times ORIGIN + 0x2B40 - ($ - $$) db 0xCC
miles_15:
    xor eax, eax
    ret
    times ORIGIN + 0x2C00 - ($ - $$) db 0xCC
miles_16:
    xor eax, eax
    ret
    times ORIGIN + 0x2CC0 - ($ - $$) db 0xCC
miles_17:
    xor eax, eax
    ret
    times ORIGIN + 0x2D80 - ($ - $$) db 0xCC
miles_18:
    xor eax, eax
    ret
    times ORIGIN + 0x2F90 - ($ - $$) db 0xCC
miles_19:
    xor eax, eax
    ret
    times ORIGIN + 0x3110 - ($ - $$) db 0xCC
miles_20:
    xor eax, eax
    ret
    times ORIGIN + 0x31E0 - ($ - $$) db 0xCC
miles_21:
    xor eax, eax
    ret
    times ORIGIN + 0x3300 - ($ - $$) db 0xCC
miles_22:
    xor eax, eax
    ret
    times ORIGIN + 0x33B0 - ($ - $$) db 0xCC
miles_23:
    xor eax, eax
    ret
    times ORIGIN + 0x3580 - ($ - $$) db 0xCC
miles_24:
    xor eax, eax
    ret
    times ORIGIN + 0x3680 - ($ - $$) db 0xCC
miles_25:
    xor eax, eax
    ret
    times ORIGIN + 0x3840 - ($ - $$) db 0xCC
miles_26:
    xor eax, eax
    ret

section .data
exit_code: dd 7
; A pointer, so that the program has fixups and can be moved to the other
; editions' load bases while the build tells them apart.
entry_pointer: dd _start
