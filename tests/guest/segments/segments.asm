; Segment loads and the accesses that add their bases, for the translator's
; tests.  Each routine is entered with a flat DS and ES, the selector of a
; segment with a base in EBX and the flat selector in ECX, and leaves DS and
; ES flat again.
bits 32

section .text

; ES loaded by a routine that is called (a real call: the callee has a
; branch, so it isn't placed at the call site): a byte stored through ES
; before it at EDI, flat; one after it at EDI + 1 of the segment.
global sg_call_loads_es:function
sg_call_loads_es:
    mov al, 0x11
    stosb
    call sg_mov_es
    mov al, 0x22
    stosb
    mov es, cx
    ret

global sg_mov_es:function
sg_mov_es:
    test ebx, ebx
    jz .done
    mov es, bx
.done:
    ret

; ES loaded by POP ES in a called routine, then EDX dwords stored by a
; STOSD loop into the segment; the flat ES back by PUSH and POP.
global sg_call_pops_es:function
sg_call_pops_es:
    call sg_pop_es
    mov eax, 0x44332211
.loop:
    stosd
    add eax, 0x01010101
    dec edx
    jnz .loop
    push ecx
    pop es
    ret

global sg_pop_es:function
sg_pop_es:
    test ebx, ebx
    jz .done
    push ebx
    pop es
.done:
    ret

; ES loaded in the routine itself between stores, and by a short callee
; that is placed at its call site: flat at EDI, the segment's at EDI + 1,
; flat at EDI + 2, the segment's at EDI + 3, flat at EDI + 4.
global sg_loads_es_inline:function
sg_loads_es_inline:
    mov al, 0x11
    stosb
    mov es, bx
    mov al, 0x22
    stosb
    mov es, cx
    mov al, 0x33
    stosb
    call sg_short_mov_es
    mov al, 0x44
    stosb
    push ecx
    pop es
    mov al, 0x55
    stosb
    ret

global sg_short_mov_es:function
sg_short_mov_es:
    mov es, bx
    ret

; EDX bytes from flat DS:ESI to the segment's ES:EDI by a MOVSB loop, after
; LES has loaded ES and EDI from the far pointer at [EBP].
global sg_movsb_loop:function
sg_movsb_loop:
    les edi, [ebp]
.loop:
    movsb
    dec edx
    jnz .loop
    mov es, cx
    ret

; Code that loads DS, so translated for any DS: EAX gets the dword at
; DS:ESI and EBP the one at DS:ESI + 4 (by LODSD) with DS the segment's;
; after a call that makes DS flat again, EDX gets the dword at ESI, flat.
global sg_any_ds:function
sg_any_ds:
    mov ds, bx
    mov eax, [esi]
    push esi
    push eax
    add esi, 4
    lodsd
    mov ebp, eax
    pop eax
    pop esi
    call sg_flat_ds
    mov edx, [esi]
    ret

global sg_flat_ds:function
sg_flat_ds:
    test ecx, ecx
    jz .done
    mov ds, cx
.done:
    ret
