; Stand-ins for a game's Miles routines, at the distances from their origin
; that an edition's routines have.  Their bodies only return 0: the routine
; map puts the replacements at these addresses.
        bits 32
        section .text
        global miles_origin
miles_origin:
%macro stub 1
        times %1 - ($ - miles_origin) db 0xCC
        xor eax, eax
        ret
%endmacro
        stub 0x0
        stub 0x1240     ; open driver
        stub 0x23F0     ; master volume
        stub 0x28B0     ; sample status
        stub 0x2A80     ; loop count
        stub 0x2B40     ; pan
        stub 0x2C00     ; volume
        stub 0x2CC0     ; rate
        stub 0x2F90     ; start sample
        stub 0x3110     ; sample address
        stub 0x3580     ; allocate sample
        stub 0x3840     ; open driver
