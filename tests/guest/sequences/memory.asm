; Memory operands whose 32-bit address wraps past 4 GiB: the registers' sum
; near the top plus a displacement that carries past it (into the data
; block), and a small sum plus a negative displacement that borrows below 0
; (into the high block, SEQ_HIGH, read back through a plain address).
; Loads, stores, read-modify-writes, the x87's and the stack's memory
; operands, a bit string and an indirect call.
%include "seq.inc"

; ESI = 0xF0000000: ESI + 0x30000000 + k is the data block's byte k.
SEQ wrap_up_load,   {lea esi, [ebp-0x30000000]}, {mov eax, [esi+0x30000010]}, {movzx ecx, byte [esi+0x30000021]}, {movsx edx, word [esi+0x30000032]}, {mov bx, [esi+0x30000043]}
SEQ wrap_up_store,  {lea esi, [ebp-0x30000000]}, {mov [esi+0x30000010], eax}, {mov [esi+0x30000021], bl}, {mov [esi+0x30000032], cx}, {mov dword [esi+0x30000040], 0x12345678}
SEQ wrap_up_rmw,    {lea esi, [ebp-0x30000000]}, {add [esi+0x30000010], eax}, {sub byte [esi+0x30000021], bl}, {inc word [esi+0x30000032]}, {xor [esi+0x30000044], edx}, {xchg [esi+0x30000048], ecx}, {neg dword [esi+0x3000004c]}, {shl dword [esi+0x30000050], 3}, {adc ebx, [esi+0x30000054]}
; ESI = 0xE0000000, EDI = 0x04000000: the registers' sum is 0xF0000000.
SEQ wrap_up_index,  {lea esi, [ebp-0x40000000]}, {mov edi, 0x04000000}, {mov eax, [esi+edi*4+0x30000040]}, {add [esi+edi*4+0x30000044], eax}, {mov [esi+edi*4+0x30000048], ebx}, {cmp ecx, [esi+edi*4+0x3000004c]}, {setb dl}, {or [esi+0x30000050+edi*4], cl}
; The registers' sum itself wraps: 0xF0000000 + 0x18000000 * 2.
SEQ wrap_in_sum,    {lea esi, [ebp-0x30000000]}, {mov edi, 0x18000000}, {mov eax, [esi+edi*2+0x60]}, {sub [esi+edi*2+0x64], ebx}, {mov [esi+edi*2-0x10+0x80], ecx}
; A sum above 2 GiB and a negative displacement: no wrap, the sign counts.
SEQ high_sum_down,  {lea esi, [ebp+0x70000000]}, {mov eax, [esi-0x70000000+0x70]}, {add [esi-0x70000000+0x74], ebx}, {mov edi, 0x10000000}, {mov ecx, [esi+edi-0x7FFFFFF0]}
SEQ wrap_up_x87,    {lea esi, [ebp-0x30000000]}, {fild dword [esi+0x30000080]}, {fistp dword [esi+0x30000084]}, {fild word [esi+0x30000088]}, {fstp qword [esi+0x30000090]}, {fnstcw [esi+0x30000098]}
SEQ wrap_up_stack,  {lea esi, [ebp-0x30000000]}, {push dword [esi+0x300000a0]}, {pop dword [esi+0x300000a4]}, {push word [esi+0x300000a8]}, {pop ax}
SEQ wrap_up_bits,   {lea esi, [ebp-0x30000000]}, {and ecx, 0xFF}, {bts dword [esi+0x300000b0], ecx}, {setc dl}, {btr dword [esi+0x300000c0], 5}, {setc dh}, {bt word [esi+0x300000c4], cx}, {setc bl}
SEQ wrap_up_segment, {lea esi, [ebp-0x30000000]}, {mov eax, [es:esi+0x30000010]}, {add [es:esi+0x30000014], eax}, {mov ecx, [ss:esi+0x30000018]}, {mov [ds:esi+0x3000001c], ecx}
; ESI = 0x10: ESI - 0x40000000 is guest 0xC0000010, in the high block.
SEQ wrap_down,      {lea esi, [ebp-0x1FFFFFF0]}, {mov [esi-0x40000000], eax}, {mov edi, 3}, {mov [esi+edi*4-0x40000000], ebx}, {add [esi+edi*4-0x40000000], eax}, {mov word [esi-0x40000000+0x20], 0x1234}, {mov ecx, [0xC0000010]}, {mov edx, [0xC000001C]}, {movzx ebx, word [0xC0000030]}, {mov dword [0xC0000040], 0x55AA55AA}, {mov eax, [esi+edi*8-0x40000000+0x18]}
SEQ_FUNCTION wrap_call
    jmp .go
.f: add eax, 3
    ret
.go:
    call .f
    mov dword [esp-4], 0
    lea esi, [ebp-0x30000000]
    mov edi, .f
    mov [esi+0x300000d0], edi
    call [esi+0x300000d0]
    mov dword [esp-4], 0
    mov edi, 2
    call [esi+edi*8+0x300000c0]
    mov dword [esp-4], 0
    mov dword [ebp+0xd0], 0     ; the routine's address differs between the two sides
    mov edi, 0
    ret
; ESI serves as the only base of its accesses, so it is held 64 bits wide;
; each kind of write wraps it past 4 GiB or below 0 before it is used, and
; the address must be the wrapped 32-bit value (the unwrapped one would lie
; outside the window and its mirrors).
SEQ_FUNCTION wide_base_wraps
    lea esi, [ebp+0xA0000010]   ; SEQ_HIGH + 0x10
    add esi, 0xFFFFFFF0         ; SEQ_HIGH, carried past 4 GiB
    mov [esi], eax
    mov [esi+4], ebx
    mov ecx, [esi]
    add ecx, [esi+4]
    mov esi, 0x10
    sub esi, 0x40000000         ; SEQ_HIGH + 0x10, borrowed below 0
    mov [esi], ecx
    mov edx, [esi]
    add edx, [esi-0x10]
    mov esi, 0xDFFFFFEF
    not esi                     ; the data block's byte 0x10
    mov [esi], edx
    add [esi+4], eax
    mov esi, 0xDFFFFFE0
    neg esi                     ; byte 0x20
    mov [esi], ecx
    xor [esi+4], ebx
    xor esi, esi
    dec esi
    mov [esi+0x20000031], edx   ; byte 0x30
    sub [esi+0x20000035], eax
    mov esi, 0x90000018
    shl esi, 1                  ; byte 0x30, shifted past 4 GiB
    add [esi+8], ecx
    imul esi, esi, 3            ; 0x60000090: byte 0xd0 by the displacement
    mov [esi-0x3FFFFFD0+0x10], ebx
    ret
