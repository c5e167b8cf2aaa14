/* A hook of interrupt 21h for the DOS host checks: counts the reads (3Fh) and writes (40h)
   of one file handle that reach DOS, then goes on to DOS. The counts and the vector it replaced are in the code
   segment, which a .COM program shares with its data. */
    .code16
    .section .text.callcount, "ax"
    .globl dosCallHook
dosCallHook:
    cmpw %cs:dosCallHandle, %bx
    jne 2f
    cmpb $0x3F, %ah
    jne 1f
    incw %cs:dosReadCount
    jmp 2f
1:
    cmpb $0x40, %ah
    jne 2f
    incw %cs:dosWriteCount
2:
    ljmp *%cs:dosCallPrevious

    .section .data.callcount, "aw"
    .globl dosReadCount, dosWriteCount, dosCallPrevious, dosCallHandle
    .balign 4
dosCallPrevious:
    .long 0
dosReadCount:
    .word 0
dosWriteCount:
    .word 0
dosCallHandle:
    .word 0xFFFF
