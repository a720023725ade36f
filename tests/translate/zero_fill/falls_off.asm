; A program whose code runs off the end of its bytes: after its last
; instruction comes nothing the file holds.
bits 32
section .text
global start
start:
  mov eax, 41
  inc eax
