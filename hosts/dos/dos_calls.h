// The DOS functions (interrupt 21h) the DOS host and its run time call, written once. Each
// line names a call, its function number (AH), whether it changes files when it succeeds,
// and the answers a fault sweep fails it with:
//
//     QWK_DOS_CALL(name, function, changes, (answers...))
//
// An answer is a DOS error number (5 access denied, 1Dh write fault, 1Fh general failure,
// 4 too many open files), or QWK_DOS_SHORT: the call succeeds and moves no byte, as a write
// to a full disk does. A file that includes this list defines QWK_DOS_CALL first, to say
// what each call makes there: host_dos.h the call's number in DosCall, dos_calls.cpp its
// function number, and the test build's trap (tests/hosts/dos/dos_trap.cpp) its name and the
// answers it is swept with. The list undefines the macro at its end. The registers of each
// call are filled in one place, its function in dos_calls.cpp, and every call goes through
// the one entry of DosCalls.
//
// No include guard: every file that includes the list expands it anew.
#ifndef QWK_DOS_CALL
#error "define QWK_DOS_CALL(name, function, changes, answers) before including dos_calls.h"
#endif
#ifndef QWK_DOS_SHORT
#define QWK_DOS_SHORT 0
#endif

// The start-up (crt0.S) prints its one line with function 09h itself, before the run time
// starts; nothing goes through the table then.
QWK_DOS_CALL(printText, 0x09, false, ())
// Writes every buffer DOS and a write-behind cache hold to the disk (docs/hosts.md); it
// answers nothing.
QWK_DOS_CALL(resetDisk, 0x0D, false, ())
QWK_DOS_CALL(setTransferArea, 0x1A, false, ())
QWK_DOS_CALL(setVector, 0x25, false, ())
QWK_DOS_CALL(clockTime, 0x2C, false, ())
QWK_DOS_CALL(getVector, 0x35, false, ())
// Made only by a test build's run time, for its memory figures.
QWK_DOS_CALL(createFile, 0x3C, true, (0x05, 0x04, 0x1F))
QWK_DOS_CALL(openFile, 0x3D, false, (0x05, 0x04, 0x1F))
// Closing a file DOS has written to writes its last bytes, its length and its time.
QWK_DOS_CALL(closeFile, 0x3E, true, (0x1D, 0x1F))
QWK_DOS_CALL(readFile, 0x3F, false, (0x05, 0x1F))
QWK_DOS_CALL(writeFile, 0x40, true, (0x05, 0x1D, 0x1F, QWK_DOS_SHORT))
// Standard output and error: the same function on handles 1 and 2. A redirected output may
// be a disk file that refuses the write.
QWK_DOS_CALL(writeConsole, 0x40, false, (0x1D))
QWK_DOS_CALL(removeFile, 0x41, true, (0x05, 0x1F))
QWK_DOS_CALL(movePointer, 0x42, false, (0x1F))
QWK_DOS_CALL(deviceInfo, 0x44, false, (0x1F))
QWK_DOS_CALL(forceDuplicate, 0x46, false, (0x04, 0x1F))
QWK_DOS_CALL(allocateMemory, 0x48, false, ())
QWK_DOS_CALL(freeMemory, 0x49, false, ())
QWK_DOS_CALL(resizeMemory, 0x4A, false, ())
QWK_DOS_CALL(exitProgram, 0x4C, false, ())
QWK_DOS_CALL(findFirstEntry, 0x4E, false, (0x1F))
QWK_DOS_CALL(findNextEntry, 0x4F, false, (0x1F))
QWK_DOS_CALL(renameFile, 0x56, true, (0x05, 0x1F))
// Function 57h: AL 0 reads a file's time, AL 1 sets it.
QWK_DOS_CALL(readFileTime, 0x57, false, (0x1F))
QWK_DOS_CALL(writeFileTime, 0x57, true, (0x05, 0x1F))
QWK_DOS_CALL(createNewFile, 0x5B, true, (0x05, 0x04, 0x1F))
QWK_DOS_CALL(trueName, 0x60, false, (0x1F))

#undef QWK_DOS_CALL
