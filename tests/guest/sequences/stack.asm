; The stack, segment registers, string instructions and their prefixes.
%include "seq.inc"

SEQ push_pop,      {push eax}, {push bx}, {push dword [ebp+4]}, {push -5}, {push 0x12345678}, {pop ecx}, {pop edx}, {pop word [ebp+8]}, {pop si}, {pop dword [ebp+16]}, {pop di}
SEQ push_esp,      {push esp}, {pop eax}
SEQ push_esp_mem,  {push dword [esp+4]}, {pop dword [esp+8]}
SEQ pop_esp,       {push eax}, {push esp}, {pop esp}, {pop ebx}
; Runs of pushes and pops, which the translator addresses from ESP as the run
; found it and steps ESP once after: values popped as others are pushed, a
; pop into the register the next push reads, ESP read just after a run, runs
; that leave ESP where they found it and ones that don't.
SEQ push_pop_run,  {push eax}, {push ebx}, {push 0x12345678}, {push -3}, {pop ecx}, {push ecx}, {pop edx}, {pop esi}, {pop edi}, {push esi}, {push edi}, {push edx}, {mov eax, [esp]}, {mov ebx, [esp+8]}, {pop ecx}, {pop edx}, {pop esi}, {pop edi}
; Runs that ADD and SUB of ESP end, with and without their flags read.
SEQ push_run_adjust, {push eax}, {sub esp, 8}, {push ebx}, {add esp, 4}, {pop ecx}, {push 0x77}, {add esp, 8}, {pop edx}, {sub esp, 16}, {mov esi, esp}, {add esp, 12}, {sub esi, esp}, {pop edi}, {cmp eax, ebx}
SEQ push_run_adjust_flags, {push eax}, {push ebx}, {sub esp, ecx}, {add esp, ecx}, {add esp, 4}, {setc cl}, {sets ch}, {sub esp, 0x7FFFFFF0}, {seto dl}, {add esp, 0x7FFFFFF0}, {pop edx}
SEQ push_run_esp,  {push eax}, {push 5}, {push ebx}, {mov ecx, esp}, {pop edx}, {pop esi}, {sub ecx, esp}, {push ecx}, {push edx}, {lea edx, [esp+4]}, {pop edi}, {pop eax}, {pop ebx}
SEQ pushf_popf,    {pushfd}, {pop eax}, {mov dword [esp-4], 0}, {and eax, 0xFFFFFEEF}, {mov edx, ebx}, {and edx, 0x0CD5}, {push edx}, {popfd}, {pushfd}, {pop ecx}, {mov dword [esp-4], 0}, {cld}, {and ecx, 0xFFFFFAEF}
SEQ popf_known,    {push dword 0x00000ED7}, {popfd}, {pushfd}, {pop eax}, {mov dword [esp-4], 0}, {cld}, {and eax, 0xFFFFFEEF}
SEQ pushf16,       {pushfw}, {pop ax}, {mov word [esp-2], 0}, {and ax, 0xFEEF}
SEQ pushad_popad,  {pushad}, {mov dword [esp+12], 0}, {add dword [esp], 3}, {popad}
SEQ pushad_only,   {pushad}, {add esp, 32}
SEQ leave,         {mov ecx, ebp}, {lea ebp, [esp-4]}, {mov [ebp], ecx}, {leave}
SEQ sreg_moves,    {mov eax, ds}, {mov bx, es}, {mov [ebp+4], ss}, {mov dword [esp-4], 0}, {push fs}, {pop ecx}
SEQ movs_rep,      {and ecx, 0x3F}, {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x400]}, {rep movsb}
SEQ movs_overlap,  {and ecx, 0x1F}, {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x101]}, {rep movsb}
SEQ movsd_back,    {and ecx, 0x1F}, {lea esi, [ebp+0x300]}, {lea edi, [ebp+0x600]}, {std}, {rep movsd}, {cld}
SEQ movs_single,   {lea esi, [ebp+0x10]}, {lea edi, [ebp+0x20]}, {movsd}, {movsw}, {movsb}
SEQ movs_single_back, {lea esi, [ebp+0x30]}, {lea edi, [ebp+0x60]}, {std}, {movsd}, {movsw}, {movsb}, {movsd}, {cld}
SEQ movs_single_overlap, {lea esi, [ebp+0x10]}, {lea edi, [ebp+0x12]}, {movsd}, {movsd}, {lea edi, [ebp+0x0F]}, {movsw}, {std}, {movsd}, {movsb}, {cld}
SEQ movs_single_segment, {lea esi, [ebp+0x10]}, {lea edi, [ebp+0x40]}, {ss movsd}, {cs movsw}, {ds movsb}, {es movsd}
SEQ movs_single_loop, {and ecx, 0x1F}, {inc ecx}, {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x140]}, {.l: movsb}, {dec ecx}, {jnz .l}, {mov eax, esi}, {sub eax, edi}
; Copy loops (MOVS; CMP of EDI with the end; JNZ back), which the translator
; runs at once up to the last element: one to 64 elements, onto themselves
; from above and below, down with DF set, words and dwords.
SEQ copy_loop,          {and ecx, 0x3F}, {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x400]}, {lea eax, [edi+ecx+1]}, {.l: movsb}, {cmp eax, edi}, {jnz .l}, {setz dl}, {setc dh}
SEQ copy_loop_onto_up,  {and ecx, 0x3F}, {mov edx, ebx}, {and edx, 3}, {lea esi, [ebp+0x100]}, {lea edi, [esi+edx+1]}, {lea edx, [edi+ecx+1]}, {.l: movsb}, {cmp edi, edx}, {jne .l}
SEQ copy_loop_onto_down, {and ecx, 0x3F}, {lea esi, [ebp+0x104]}, {lea edi, [ebp+0x101]}, {lea ebx, [edi+ecx+1]}, {.l: movsb}, {cmp ebx, edi}, {jnz .l}
SEQ copy_loop_back,     {and ecx, 0x3F}, {lea esi, [ebp+0x300]}, {lea edi, [ebp+0x302]}, {mov eax, edi}, {sub eax, ecx}, {dec eax}, {std}, {.l: movsb}, {cmp edi, eax}, {jnz .l}, {cld}
SEQ copy_loop_back_away, {and ecx, 0x3F}, {lea esi, [ebp+0x300]}, {lea edi, [ebp+0x2F0]}, {mov eax, edi}, {sub eax, ecx}, {dec eax}, {std}, {.l: movsb}, {cmp eax, edi}, {jnz .l}, {cld}
SEQ copy_loop_dwords,   {and ecx, 0x3F}, {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x106]}, {lea ecx, [edi+ecx*4+4]}, {.l: movsd}, {cmp ecx, edi}, {jnz .l}
SEQ copy_loop_words_back, {and ecx, 0x3F}, {lea esi, [ebp+0x400]}, {lea edi, [ebp+0x480]}, {lea ecx, [ecx*2+2]}, {mov ebx, edi}, {sub ebx, ecx}, {std}, {.l: movsw}, {cmp ebx, edi}, {jnz .l}, {cld}
; Bytes copied down an index to 0 (MOVZX; MOV; SUB index, 1; JAE back): apart,
; onto themselves from above and below, with displacements and no base.
SEQ index_copy_loop,        {and eax, 0x3F}, {lea esi, [ebp+0x100]}, {lea ecx, [ebp+0x400]}, {.l: movzx edx, byte [esi+eax]}, {mov [ecx+eax], dl}, {sub eax, 1}, {jae .l}, {setc bl}
SEQ index_copy_loop_up,     {and eax, 0x3F}, {lea esi, [ebp+0x100]}, {lea ecx, [ebp+0x103]}, {.l: movzx edx, byte [esi+eax]}, {mov [ecx+eax], dl}, {sub eax, 1}, {jae .l}
SEQ index_copy_loop_down,   {and ebx, 0x3F}, {lea edi, [ebp+0x105]}, {.l: movzx ecx, byte [edi+ebx+0x10]}, {mov [ebp+ebx+0x102], cl}, {sub ebx, 1}, {jae .l}
SEQ index_copy_loop_absolute, {and ecx, 0x3F}, {lea eax, [ebp+0x200]}, {mov [ebp+0x10], eax}, {mov edi, ecx}, {.l: movzx eax, byte [edi+0x20000300]}, {mov [ebp+edi+0x280], al}, {sub edi, 1}, {jae .l}
SEQ stos_single,   {lea edi, [ebp+0x30]}, {stosd}, {stosw}, {stosb}, {std}, {stosb}, {stosw}, {stosd}, {stosd}, {cld}
SEQ lods_back,     {lea esi, [ebp+0x40]}, {std}, {lodsb}, {mov ecx, eax}, {lodsw}, {mov edx, eax}, {lodsd}, {cld}
SEQ lods_segment,  {lea esi, [ebp+0x40]}, {ss lodsd}, {mov ecx, eax}, {cs lodsw}, {mov edx, eax}, {es lodsb}
SEQ cmps_flags,    {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x180]}, {cmpsd}, {setb al}, {seto ah}, {cmpsw}, {sets bl}, {setp bh}, {cmpsb}, {setz cl}, {setl ch}, {cmpsb}, {setbe dl}, {setg dh}, {lea edi, [esi-1]}, {dec esi}, {cmpsd}
SEQ cmps_back,     {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x200]}, {std}, {cmpsd}, {setb al}, {seto ah}, {cmpsw}, {setl cl}, {ss cmpsb}, {cld}
SEQ scas_forms,    {lea edi, [ebp+0x20]}, {scasb}, {setb cl}, {seto ch}, {scasw}, {setz dl}, {setle dh}, {std}, {scasd}, {setp bl}, {cld}, {scasb}
SEQ scas_equal,    {lea edi, [ebp+0x20]}, {mov eax, [edi]}, {scasd}, {setz cl}, {sub edi, 4}, {scasw}, {setz ch}, {sub edi, 2}, {scasb}
SEQ block_copy,    {and ecx, 0xFF}, {mov edx, ecx}, {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x800]}, {shr ecx, 2}, {rep movsd}, {mov ecx, edx}, {and ecx, 3}, {rep movsb}
SEQ stos_rep,      {and ecx, 0x3F}, {lea edi, [ebp+0x200]}, {rep stosd}, {mov ecx, ebx}, {and ecx, 7}, {rep stosw}, {stosb}
SEQ stosd_back,    {and ecx, 7}, {lea edi, [ebp+0x200]}, {std}, {rep stosd}, {cld}
SEQ lods_forms,    {lea esi, [ebp+0x40]}, {lodsb}, {mov ecx, eax}, {lodsw}, {mov edx, eax}, {lodsd}
SEQ scas_strlen,   {lea edi, [ebp+0x10]}, {mov byte [ebp+0x13], 0}, {mov ecx, -1}, {xor eax, eax}, {repne scasb}, {not ecx}, {dec ecx}
SEQ scas_repe,     {and ecx, 0x3F}, {lea edi, [ebp+0x80]}, {mov eax, [edi]}, {repe scasb}
SEQ scas_single,   {lea edi, [ebp+0x20]}, {scasd}
SEQ cmps_repe,     {and ecx, 0xF}, {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x200]}, {mov eax, [esi]}, {mov [edi], eax}, {repe cmpsb}
SEQ cmps_single,   {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x104]}, {cmpsd}, {cmpsw}
SEQ rep_zero,      {xor ecx, ecx}, {lea edi, [ebp+0x10]}, {cmp eax, ebx}, {repe scasb}, {rep stosb}
SEQ loop_count,    {and ecx, 0x1F}, {inc ecx}, {xor eax, eax}, {.l: add eax, ecx}, {loop .l}
SEQ loopz_scan,    {mov ecx, 16}, {lea esi, [ebp+0x10]}, {.l: lodsb}, {test al, 0x80}, {loopz .l}
SEQ loopnz_scan,   {mov ecx, 16}, {lea esi, [ebp+0x10]}, {.l: lodsb}, {cmp al, 0x40}, {loopne .l}
SEQ jecxz_forms,   {and ecx, 1}, {jecxz .z}, {mov eax, 1}, {.z: inc ebx}
SEQ jcc_chain,     {cmp eax, ebx}, {jl .a}, {add ecx, 1}, {.a: jbe .b}, {add ecx, 2}, {.b: jo .c}, {add ecx, 4}, {.c: jp .d}, {add ecx, 8}, {.d: js .e}, {add ecx, 16}, {.e: jg .f}, {add ecx, 32}, {.f: nop}
; DF where the string instructions read it from: set or cleared by a callee
; (one placed at the call, one with a branch of its own that stays a call),
; by POPFD, by the caller before a callee's string instruction, and across
; a loop's back edge.  (The return addresses the calls leave below ESP are
; cleared: the two images differ there.)
SEQ df_callee,     {jmp .go}, {.set: std}, {ret}, {.clear: test eax, eax}, {jz .c}, {.c: cld}, {ret}, {.go: lea esi, [ebp+0x40]}, {lea edi, [ebp+0x80]}, {call .set}, {mov dword [esp-4], 0}, {movsd}, {movsb}, {call .clear}, {mov dword [esp-4], 0}, {movsw}, {stosb}, {std}, {call .clear}, {mov dword [esp-4], 0}, {lodsd}
SEQ df_caller,     {jmp .go}, {.copy: test eax, eax}, {jz .c}, {.c: movsd}, {lodsw}, {ret}, {.go: lea esi, [ebp+0x40]}, {lea edi, [ebp+0x80]}, {std}, {call .copy}, {mov dword [esp-4], 0}, {cld}, {call .copy}, {mov dword [esp-4], 0}
SEQ df_popf,       {lea esi, [ebp+0x40]}, {lea edi, [ebp+0x80]}, {push dword 0x402}, {popfd}, {movsd}, {stosw}, {push dword 0x002}, {popfd}, {movsb}, {scasd}
SEQ df_loop,       {and ecx, 0xF}, {inc ecx}, {lea esi, [ebp+0x100]}, {lea edi, [ebp+0x200]}, {.l: movsb}, {test ecx, 4}, {jz .n}, {std}, {jmp .d}, {.n: cld}, {.d: dec ecx}, {jnz .l}, {cld}, {mov eax, esi}, {sub eax, edi}
; Flags across computed calls, through a register and through memory: a
; target that reads the carry the caller left (stored before the call), one
; whose compare the code after the call reads (returned for it), each also
; called directly where the code after the call writes every flag.  (The
; return addresses the calls leave below ESP and the targets' addresses are
; cleared: the two images differ there.)
SEQ computed_call_flags, {jmp .go}, {.adc: adc eax, ebx}, {ret}, {.cmp: cmp ecx, edx}, {ret}, {.go: call .adc}, {mov dword [esp-4], 0}, {call .cmp}, {mov dword [esp-4], 0}, {mov esi, .adc}, {mov edi, .cmp}, {cmp eax, ebx}, {call esi}, {mov dword [esp-4], 0}, {call edi}, {mov dword [esp-4], 0}, {setb dl}, {cmc}, {mov [ebp+0x10], esi}, {call [ebp+0x10]}, {mov dword [esp-4], 0}, {mov dword [ebp+0x10], 0}, {sbb ebx, ebx}, {mov esi, 0}, {mov edi, 0}
