/* Start-up of a .COM program: DOS enters at offset 100h with CS, DS, ES and SS all on the
   program segment prefix. Checks that the whole 64 KiB segment is there, puts the stack at
   its top, clears the zeroed data and hands over to the run time, which never returns. */
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    /* The word at offset 2 of the prefix is the first segment past the program's memory. */
    movw 2, %ax
    movw %cs, %bx
    subw %bx, %ax
    cmpw $0x1000, %ax
    jae 1f
    movw $noMemory, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21
1:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__stack_top, %esp
    sti
    /* Zeroed data. */
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
#ifdef QWK_DOS_MEMORY_REPORT
    /* A known pattern over the stack's room, so that the depth reached can be read at the end. */
    movw $__heap_end, %di
    movw $__stack_top, %cx
    subw $64, %cx
    subw %di, %cx
    movb $0xA5, %al
    rep stosb
#endif
    xorl %ebp, %ebp
    calll qwkDosStart
    movw $0x4C00, %ax
    int $0x21

noMemory:
    .ascii "Not enough memory\r\n$"

/* Critical errors (interrupt 24h): note that one happened and answer Fail (3), so that DOS
   hands the call back with an error and shows no prompt. Entered inside a DOS call, with DS
   on DOS's own data: the flag is reached through CS. */
    .globl qwkDosCriticalEntry
qwkDosCriticalEntry:
    movb $1, %cs:qwkDosCriticalHit
    movb $3, %al
    iret

/* Ctrl-Break (interrupt 23h): entered with the program's registers as they were at its DOS
   call; the run time drops the files not yet published and ends the program. */
    .globl qwkDosBreakEntry
qwkDosBreakEntry:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__stack_top, %esp
    sti
    xorl %ebp, %ebp
    calll qwkDosBreak
    movw $0x4C00, %ax
    int $0x21
