// The DOS host's entries: files, their times, the lock and the process, over the DOS services
// (interrupt 21h, through dos_calls.cpp). The run time (runtime.cpp) and the start-up
// (crt0.S) make their own few DOS calls: the program's start and end, and the run time's
// messages. Names are dos_names.cpp's, publishing dos_publish.cpp's, the memory beyond the
// segment dos_memory.cpp's, the console dos_console.cpp's, the interrupt vectors
// dos_vectors.cpp's.
//
// Names go to DOS as they are (`/` as `\`): DOS matches them ignoring case and knows no
// links, so a name below a directory is taken as written. Offsets of 2 GiB and more lie past
// any file DOS can hold: they are refused, never wrapped into a 32-bit offset.
#include <cstdint>

#include "host.h"
#include "host_dos.h"
#include "host_platform.h"
#include "runtime.h"

namespace qwk::dos {
namespace {

// Whether the handle is a character device (CON, NUL, PRN...), which DOS opens under any
// file name that names one: reading the console would wait for a key for good.
bool isDevice(uint16_t handle) {
    uint16_t info = 0;
    return deviceInfo(handle, info) != dosError::none || (info & 0x80) != 0;
}

// A handle that names a disk file, or the handle closed and the open refused.
OpenResult diskFileOnly(uint16_t handle) {
    if (!isDevice(handle)) return OpenResult{handle, dosError::none};
    closeFile(handle);
    return failure(dosError::accessDenied);
}

}  // namespace
}  // namespace qwk::dos

namespace qwk::platform {

using namespace dos;

// DOS knows no links: a name below a directory is taken as written.
OpenResult open(Host&, ByteView name, HostAccess access, ByteView) {
    writeHeldBytes(noHandle);
    const SystemName path = systemName(name);
    if (path.error != 0) return failure(path.error);
    if (path.wildcard) return failure(dosError::fileNotFound);
    uint16_t handle = 0;
    const uint16_t error = openFile(path.text, access == HostAccess::readWrite ? 2 : 0, handle);
    if (error != dosError::none) return failure(error);
    const OpenResult opened = diskFileOnly(handle);
    if (opened.error == dosError::none) setNameKey(opened.handle, path.text);
    return opened;
}

OpenResult create(Host&, ByteView name) {
    writeHeldBytes(noHandle);
    const SystemName path = systemName(name);
    if (path.error != 0) return failure(path.error);
    if (path.wildcard) return failure(dosError::pathNotFound);
    // A device name would "create" the device: nothing is made under one.
    if (nameTakenAt(path) && (findArea.attributes & attributeDevice) != 0) return failure(dosError::fileExists);
    uint16_t handle = 0;
    uint16_t error = createNewFile(path.text, handle);
    // DOS refuses a directory of that name with an error of its own: any entry of the name
    // means the name is taken.
    if (error != dosError::none && nameTakenAt(path)) error = dosError::fileExists;
    if (error != dosError::none) return failure(error);
    const OpenResult made = diskFileOnly(handle);
    if (made.error == dosError::none) setNameKey(made.handle, path.text);
    return made;
}

uint16_t close(Host&, HostHandle handle) {
    const uint16_t refused = writeHeldBytes(handle);
    if (handle == readAhead.handle) dropReadAhead();
    forgetNameKey(handle);
    uint16_t error = closeFile(static_cast<uint16_t>(handle));
    if (refused != dosError::none) error = refused;
    if (UnpublishedFile* file = unpublishedFileOf(handle)) {
        removeFile(file->name);
        file->handle = noHandle;
    }
    return error;
}

LengthResult length(Host&, HostHandle handle) {
    if (const uint16_t refused = writeHeldBytes(handle)) return LengthResult{0, refused};
    uint32_t end = 0;
    // To the end; every read and write moves the pointer first.
    const uint16_t error = movePointer(static_cast<uint16_t>(handle), 2, 0, end);
    if (error != dosError::none) return LengthResult{0, error};
    return LengthResult{static_cast<FileOffset>(end), dosError::none};
}

// A file's time as DOS keeps it: the date word above the time word, to two seconds.
uint16_t getFileTime(Host&, HostHandle handle, FileTime& time) {
    if (const uint16_t refused = writeHeldBytes(handle)) return refused;
    uint16_t clock = 0;
    uint16_t date = 0;
    const uint16_t error = readFileTime(static_cast<uint16_t>(handle), clock, date);
    if (error != dosError::none) return error;
    time.seconds = (int64_t{date} << 16) | clock;
    time.nanoseconds = 0;
    return dosError::none;
}

uint16_t setFileTime(Host&, HostHandle handle, FileTime time) {
    if (const uint16_t refused = writeHeldBytes(handle)) return refused;
    return writeFileTime(static_cast<uint16_t>(handle), static_cast<uint16_t>(time.seconds),
                         static_cast<uint16_t>(time.seconds >> 16));
}

// DOS runs one program at a time: no run can meet another, so no lock is taken.
OpenResult lock(Host&, ByteView, HostLock, bool) {
    writeHeldBytes(noHandle);
    return OpenResult{noHandle, dosError::none};
}

// Nothing the DOS host keeps belongs to the run of one table.
void tableMade() {}

// DOS programs take "/?" for their usage.
const bool takesSlashSwitch = true;

// The tail the run time copied out of the program segment prefix, as the one argument.
Bytes rawTail(int argc, char** argv) { return argc > 1 ? Bytes(argv[1]) : Bytes(); }

}  // namespace qwk::platform
