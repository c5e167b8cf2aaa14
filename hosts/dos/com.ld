/* A DOS .COM image: one 64 KiB segment for code, data, heap and stack, loaded at offset
   100h behind the program segment prefix. Only code and data are in the file; the zeroed
   data, the heap and the stack lie behind it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The stack at the top of the segment, below 10000h so that 32-bit addressing of it stays
   inside the segment. */
__program_prefix = 0;
__stack_top = 0xFFFC;
__stack_size = DEFINED(QWK_STACK_SIZE) ? QWK_STACK_SIZE : 0x1000;
/* The least heap a program may have left: its buffers and the list table live there. */
__heap_minimum = DEFINED(QWK_HEAP_MINIMUM) ? QWK_HEAP_MINIMUM : 0x3000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : ALIGN(4) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    __heap_start = __bss_end;
    __heap_end = __stack_top + 4 - __stack_size;

    /DISCARD/ : { *(.eh_frame*) *(.rel.*) *(.note*) *(.comment) *(.debug*) }
}

ASSERT(__image_end - 0x100 <= 0xFF00,
       "qwktools: the .COM image is larger than DOS loads (65280 bytes)")
ASSERT(__heap_end >= __heap_start + __heap_minimum,
       "qwktools: code, data, heap minimum and stack do not fit in the 64 KiB segment of a .COM program")
