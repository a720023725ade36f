/* game16.c as one flat real-mode image at offset 0 of its segment: the
   start first, then code, constants and data; the zeroed data after them
   takes no room in the file. */
SECTIONS {
  . = 0;
  .text : { *(.text.start) *(.text*) }
  .rodata : { *(.rodata*) }
  .data : { *(.data*) }
  .bss : { *(.bss*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
