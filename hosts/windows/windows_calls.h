// The Win32 calls of the Windows host, written once. Each line names a call, what it returns,
// its parameters and the arguments that pass them on, the value it returns when it fails,
// whether it changes files when it succeeds, and the errors a fault sweep fails it with (an
// I/O error, and what else that call meets in a run: a file another program holds, a lock,
// a full disk):
//
//     QWK_WINDOWS_CALL(name, result, (parameters...), (arguments...), failed, changes, (errors...))
//
// A file that includes this list defines QWK_WINDOWS_CALL first, to say what each call makes
// there: host_windows.h the table's members, the host the real entries that call the system,
// and the tests' trap the call's number and name, its default wrapper and the errors it is
// swept with. The list undefines the macro at its end. Each name is the system's own; a
// failing call sets the last error (GetLastError), and so does a replacement that fails.
//
// Only calls that touch files, directories, locks or times are listed. The host makes these
// others directly: the code page conversions (MultiByteToWideChar, WideCharToMultiByte),
// CompareStringOrdinal, RtlNtStatusToDosError, GetFullPathNameW (which reads no file system,
// only the working directories, to make a name whole), lstrlenW, wsprintfW and GetLastError,
// which compute; the process number and the tick count for a temporary name; SetErrorMode,
// GetCommandLineW, CommandLineToArgvW and LocalFree for the process and its arguments; and
// the console's GetStdHandle, WriteFile on its handles, CreateFileW of CONOUT$ and
// GetConsoleMode for the bell. The console's WriteFile is the system's one WriteFile, which
// this list names once for the files: a sweep fails the writes of files, never the lines it
// reads back.
//
// No include guard: every file that includes the list expands it anew. The types are the
// system's, from the <windows.h> host_windows.h includes.
#ifndef QWK_WINDOWS_CALL
#error "define QWK_WINDOWS_CALL(name, result, parameters, arguments, failed, changes, errors) before including it"
#endif

// Opens and makes files, and opens directories to look at them (FILE_FLAG_BACKUP_SEMANTICS).
QWK_WINDOWS_CALL(CreateFileW, HANDLE,
                 (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                  DWORD flags, HANDLE model),
                 (name, access, share, security, disposition, flags, model), INVALID_HANDLE_VALUE, true,
                 (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION))
QWK_WINDOWS_CALL(CloseHandle, BOOL, (HANDLE handle), (handle), FALSE, false, (ERROR_IO_DEVICE))
QWK_WINDOWS_CALL(ReadFile, BOOL, (HANDLE handle, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED place),
                 (handle, buffer, count, done, place), FALSE, false, (ERROR_CRC, ERROR_LOCK_VIOLATION))
QWK_WINDOWS_CALL(WriteFile, BOOL, (HANDLE handle, LPCVOID data, DWORD count, LPDWORD done, LPOVERLAPPED place),
                 (handle, data, count, done, place), FALSE, true,
                 (ERROR_IO_DEVICE, ERROR_DISK_FULL, ERROR_LOCK_VIOLATION))
QWK_WINDOWS_CALL(FlushFileBuffers, BOOL, (HANDLE handle), (handle), FALSE, false, (ERROR_IO_DEVICE))
QWK_WINDOWS_CALL(GetFileSizeEx, BOOL, (HANDLE handle, PLARGE_INTEGER size), (handle, size), FALSE, false,
                 (ERROR_IO_DEVICE))
QWK_WINDOWS_CALL(GetFileType, DWORD, (HANDLE handle), (handle), FILE_TYPE_UNKNOWN, false, (ERROR_IO_DEVICE))
QWK_WINDOWS_CALL(GetFileInformationByHandle, BOOL, (HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info),
                 (handle, info), FALSE, false, (ERROR_IO_DEVICE))
// The name the file behind a handle has now, every link on the way followed.
QWK_WINDOWS_CALL(GetFinalPathNameByHandleW, DWORD, (HANDLE handle, LPWSTR name, DWORD size, DWORD flags),
                 (handle, name, size, flags), 0, false, (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED))
// The object name of a handle's file, asked where Wine's GetFinalPathNameByHandleW holds no
// name past 260 characters. It returns a status and sets no last error; the host sets it from
// the status (RtlNtStatusToDosError), so a replacement returns a failing status that maps to
// its error: STATUS_IO_DEVICE_ERROR for ERROR_IO_DEVICE.
QWK_WINDOWS_CALL(NtQueryObject, NTSTATUS,
                 (HANDLE handle, OBJECT_INFORMATION_CLASS kind, PVOID info, ULONG size, PULONG needed),
                 (handle, kind, info, size, needed), static_cast<NTSTATUS>(0xC0000185L), false, (ERROR_IO_DEVICE))
// A short name in its long form: reads the directories on the way.
QWK_WINDOWS_CALL(GetLongPathNameW, DWORD, (LPCWSTR name, LPWSTR longName, DWORD size), (name, longName, size), 0,
                 false, (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED))
QWK_WINDOWS_CALL(GetFileAttributesW, DWORD, (LPCWSTR name), (name), INVALID_FILE_ATTRIBUTES, false,
                 (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED))
// The delete-on-close mark of a file made under a temporary name, set and cleared.
QWK_WINDOWS_CALL(SetFileInformationByHandle, BOOL,
                 (HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size), (handle, kind, info, size),
                 FALSE, true, (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED))
// Publishing a file made below a directory: FileRenameInformation with the held directory's
// handle as RootDirectory and the bare last component, ReplaceIfExists false, so no name is
// looked up again and a name taken meanwhile refuses the rename. It returns a status and sets
// no last error; the host sets it from the status (RtlNtStatusToDosError), so a replacement
// returns a failing status that maps to its error (the trap has a wrapper that does).
QWK_WINDOWS_CALL(NtSetInformationFile, NTSTATUS,
                 (HANDLE handle, PIO_STATUS_BLOCK io, PVOID info, ULONG size, FILE_INFORMATION_CLASS kind),
                 (handle, io, info, size, kind), static_cast<NTSTATUS>(0xC0000185L), true,
                 (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_ALREADY_EXISTS))
// Publishing a file made with no directory to stay below: never MOVEFILE_REPLACE_EXISTING, so
// a name taken meanwhile refuses the move.
QWK_WINDOWS_CALL(MoveFileExW, BOOL, (LPCWSTR from, LPCWSTR to, DWORD flags), (from, to, flags), FALSE, true,
                 (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_ALREADY_EXISTS))
QWK_WINDOWS_CALL(DeleteFileW, BOOL, (LPCWSTR name), (name), FALSE, true, (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED))
QWK_WINDOWS_CALL(FindFirstFileW, HANDLE, (LPCWSTR pattern, LPWIN32_FIND_DATAW entry), (pattern, entry),
                 INVALID_HANDLE_VALUE, false, (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED))
// The end of a directory is a failure too, with ERROR_NO_MORE_FILES.
QWK_WINDOWS_CALL(FindNextFileW, BOOL, (HANDLE search, LPWIN32_FIND_DATAW entry), (search, entry), FALSE, false,
                 (ERROR_IO_DEVICE))
QWK_WINDOWS_CALL(FindClose, BOOL, (HANDLE search), (search), FALSE, false, (ERROR_IO_DEVICE))
QWK_WINDOWS_CALL(GetFileTime, BOOL, (HANDLE handle, LPFILETIME created, LPFILETIME accessed, LPFILETIME written),
                 (handle, created, accessed, written), FALSE, false, (ERROR_IO_DEVICE))
QWK_WINDOWS_CALL(SetFileTime, BOOL,
                 (HANDLE handle, const FILETIME* created, const FILETIME* accessed, const FILETIME* written),
                 (handle, created, accessed, written), FALSE, true, (ERROR_IO_DEVICE, ERROR_ACCESS_DENIED))
// A lock another run holds, and a file system that takes none.
QWK_WINDOWS_CALL(LockFileEx, BOOL,
                 (HANDLE handle, DWORD flags, DWORD reserved, DWORD countLow, DWORD countHigh, LPOVERLAPPED place),
                 (handle, flags, reserved, countLow, countHigh, place), FALSE, false,
                 (ERROR_IO_DEVICE, ERROR_LOCK_VIOLATION, ERROR_NOT_SUPPORTED))

#undef QWK_WINDOWS_CALL
