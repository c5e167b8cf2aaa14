// The entries of the host table, written once. Each line names an entry, what it returns, its
// parameters (the Host& every entry takes first included), whether a call can change what files
// hold or which names there are, and how a call can fail:
//
//     QWK_HOST_ENTRY(name, result, (Host&, parameters...), changesFiles, failures)
//
// `failures` names the ways a fault sweep fails a call (tests/support/test_host.cpp gives each
// its errors): refused (an open or create refused, or an I/O error), transfer (a read or write
// cut short, a full disk, an I/O error), copy (as transfer, and none copied: a copy the system
// does not make), locked (held by another run, refused by the file system, an I/O error), taken
// (the name taken meanwhile, an I/O error) and ioError (an I/O error alone).
//
// A file that includes this list defines QWK_HOST_ENTRY first, to say what each entry makes
// there: host.h the table's function pointers, hosts/host_platform.h the functions each
// platform's host file defines, hosts/host_table.cpp the table fill, and the test host its
// wrappers, which of them may end a run right after the call, and each call's failures. The
// list undefines the macro at its end. Adding or removing an entry is one line here and one
// definition in each platform's host file.
//
// No include guard: every file that includes the list expands it anew. The types are host.h's.
#ifndef QWK_HOST_ENTRY
#error "define QWK_HOST_ENTRY(name, result, parameters, changesFiles, failures) before including host_entries.h"
#endif

// The entries that take a `directory` keep a name inside it when it is not empty: the name is
// the directory's name followed by the components below it, and the host follows the name
// and opens it in one act, each link on the way (a symbolic link, a junction) from the
// directory it lies in. A name that a link which exists leads outside the directory is
// refused with `outside` set, and nothing is opened or made there; a name that reaches
// nothing at all (a missing directory, a file where a directory should be, a dangling link)
// is no such refusal and fails for its own reason. What the handle reads,
// writes and names is what the check approved: no later change of names moves it
// elsewhere. An empty directory leaves the name unbounded. A host without links (DOS) takes
// such a name as written.
//
// Opens an existing regular file. Read-and-write opens refuse a read-only file and a
// name whose last component is a link.
QWK_HOST_ENTRY(open, OpenResult, (Host&, ByteView name, HostAccess access, ByteView directory),
               false, refused)
// Makes a new, empty regular file with the ordinary permissions of a new file, open for
// reading and writing. Any directory entry of that name (a file, a directory, any link, a
// dangling one too, a device) refuses it with fileExists.
QWK_HOST_ENTRY(create, OpenResult, (Host&, ByteView name), true, refused)
// Makes a new, empty regular file that has no name yet, in the directory where `name`
// would lie, open for reading and writing. A run that ends before the file is published
// leaves nothing under a name a later run could take for a whole file. Closing it
// unpublished drops it. Below a `directory`, a `name` that exists as a link must lead inside
// it too, and the directory the file is made in stays held with its handle for the publish.
// It changes names: where no unnamed file can be made, the file bears a temporary name.
QWK_HOST_ENTRY(createUnnamed, OpenResult, (Host&, ByteView name, ByteView directory), true, refused)
// Flushes an unnamed file's bytes and time to the disk, gives it `name` and flushes the
// directory, so the name never shows a file that a crash could lose. Never replaces: any
// directory entry of that name (a file, a directory, any link, a dangling one too) refuses it
// with fileExists. On any failure the file stays open and unnamed, to be published under
// another name or closed. A file made below a directory takes the last component of `name`
// in the very directory it was made in, held with its handle, never in one the name is
// looked up in again: `name` lies in that directory. A host that cannot reach that directory
// but through its name (Wine renames by the names handles were opened by) and finds the name
// of `name`'s directory leading outside the directory the file must stay below refuses with
// leadsOutside, as createUnnamed refuses such a name. Any name an unpublished file bears
// meanwhile (each host's file says when it bears one, and which) is neither a numbered name
// nor a packet's name, and goes with every failure and with the close of an unpublished file:
// only a process that is killed can leave one behind.
QWK_HOST_ENTRY(publish, uint16_t, (Host&, HostHandle, ByteView name), true, taken)
// Whether any directory entry matches the name the way the host matches names: a file,
// a directory, any link, a dangling one too. A wildcard name matches nothing here.
QWK_HOST_ENTRY(nameTaken, bool, (Host&, ByteView name), false, ioError)
// Closing an unpublished file drops it, with any temporary name it bore.
QWK_HOST_ENTRY(close, uint16_t, (Host&, HostHandle), true, ioError)
// Reads and writes take their byte offset: the seek and the transfer are one call.
QWK_HOST_ENTRY(read, IoResult, (Host&, HostHandle, FileOffset offset, void* buffer, size_t count),
               false, transfer)
QWK_HOST_ENTRY(write, IoResult, (Host&, HostHandle, FileOffset offset, const void* data, size_t count),
               true, transfer)
// Copies up to `count` bytes of the source from `offset` on into the target at the same
// offset inside the system, so the bytes never pass through the program; it may copy
// fewer. A count of 0 with no error says it copied nothing: the source ends there, or the
// system makes no such copy between these files (across file systems, on one without it,
// on a host without it), and the caller copies on through read and write.
QWK_HOST_ENTRY(copyRange, IoResult, (Host&, HostHandle source, HostHandle target, FileOffset offset, size_t count),
               true, copy)
QWK_HOST_ENTRY(length, LengthResult, (Host&, HostHandle), false, ioError)
// Directory search: whether a regular file matches the name (`*` and `?` in its last
// component match like a shell pattern).
QWK_HOST_ENTRY(findFirst, bool, (Host&, ByteView pattern), false, ioError)
QWK_HOST_ENTRY(getFileTime, uint16_t, (Host&, HostHandle, FileTime&), false, ioError)
QWK_HOST_ENTRY(setFileTime, uint16_t, (Host&, HostHandle, FileTime), true, ioError)
// Opens an existing regular file only to hold an advisory lock on it, and takes the lock,
// held until the handle is closed and dropped by the system when the process ends, however
// it ends. It meets the locks taken through other handles of the file, in this process or
// another, whatever name they opened it by, and never hinders a read or a write. Without
// `wait`, a lock another handle holds refuses it with lockViolation; with `wait`, the call
// waits until it is free. A file that does not open refuses it with the open's error; a
// file system that takes no locks with invalidFunction; nothing stays open either way. A
// host that runs one program at a time (DOS) takes none: it answers none with no handle.
QWK_HOST_ENTRY(lock, OpenResult, (Host&, ByteView name, HostLock kind, bool wait), false, locked)
// Writes all bytes or loses them; a console that fails never stops a run.
QWK_HOST_ENTRY(consoleWrite, void, (Host&, ConsoleStream, const char* data, size_t count), false, ioError)
// Memory the host keeps for the program beyond the program's own, where a program whose own
// is small (a DOS program's one segment) keeps what may grow large. spareMemory takes up to
// `bytes` of it once, for the rest of the run (a later call answers what the first took),
// and answers in `length` how many bytes it holds: none when the system has too little free
// memory, and on a host whose programs have memory to spare, which keeps none. spareWrite
// and spareRead move bytes into it and out of it at a byte offset; a range beyond what it
// holds is refused with invalidFunction and moves nothing.
QWK_HOST_ENTRY(spareMemory, LengthResult, (Host&, uint32_t bytes), false, ioError)
QWK_HOST_ENTRY(spareWrite, uint16_t, (Host&, uint32_t offset, const void* data, size_t count), false, ioError)
QWK_HOST_ENTRY(spareRead, uint16_t, (Host&, uint32_t offset, void* buffer, size_t count), false, ioError)
QWK_HOST_ENTRY(bell, void, (Host&), false, ioError)

#undef QWK_HOST_ENTRY
