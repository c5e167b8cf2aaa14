// The DOS host's names: a DOS name as DOS takes it, the full name DOS makes of it, the
// directory searches, and the mark of each open file's full name. Names go to DOS as they
// are: DOS matches them ignoring case and knows no links.
#include "dos_names.h"
#include "host_dos.h"

namespace qwk::dos {

SystemName systemName(ByteView name) {
    SystemName path;
    const DosName split = splitDosName(name);
    if (split.error != 0) {
        path.error = split.error;
        return path;
    }
    if (name.size() >= sizeof path.text) {
        path.error = dosError::pathNotFound;
        return path;
    }
    // DOS takes `/` for a separator as it takes `\`, but DOSBox answers a missing directory
    // before a `/` with "file not found": every name goes with DOS's own separator.
    for (size_t i = 0; i < name.size(); ++i) path.text[i] = name[i] == '/' ? '\\' : name[i];
    path.text[name.size()] = 0;
    path.wildcard = split.wildcard;
    return path;
}

namespace {

uint16_t nameKeys[handleCount];

}  // namespace

FindArea findArea;

bool findEntry(const SystemName& path, uint16_t mask) {
    setTransferArea(&findArea);
    return findFirstEntry(path.text, mask) == dosError::none;
}

bool nameTakenAt(const SystemName& path) {
    if (path.error != 0 || path.wildcard) return false;
    // Every kind of entry: read-only, hidden, system, directory and archive; a device name
    // counts too, since nothing can be made under it.
    return findEntry(path, 0x37);
}

uint16_t keyOf(HostHandle handle) {
    return handle >= 0 && static_cast<size_t>(handle) < handleCount ? nameKeys[handle] : 0;
}

void setNameKey(HostHandle handle, const char* name) {
    if (handle < 0 || static_cast<size_t>(handle) >= handleCount) return;
    SystemName path;
    size_t n = 0;
    for (; name[n] != 0 && n + 1 < sizeof path.text; ++n) path.text[n] = name[n];
    path.text[n] = 0;
    char full[128];
    uint16_t key = 0;
    // The full name DOS makes of it (function 60h): drive, root, every `.` and `..` worked
    // out, upper case. The part that does not exist yet is taken as written.
    if (trueName(path.text, full) == dosError::none) {
        key = 0x9E37;
        for (size_t i = 0; full[i] != 0; ++i) key = static_cast<uint16_t>((key ^ static_cast<uint8_t>(full[i])) * 0x0101 + 0x3B);
        if (key == 0) key = 1;
    }
    nameKeys[handle] = key;
}

void forgetNameKey(HostHandle handle) {
    if (handle >= 0 && static_cast<size_t>(handle) < handleCount) nameKeys[handle] = 0;
}

}  // namespace qwk::dos

namespace qwk::platform {

using namespace dos;

bool nameTaken(Host&, ByteView name) {
    writeHeldBytes(noHandle);
    return nameTakenAt(systemName(name));
}

bool findFirst(Host&, ByteView pattern) {
    writeHeldBytes(noHandle);
    const SystemName path = systemName(pattern);
    if (path.error != 0) return false;
    // Read-only, hidden, system and archive files; directories, labels and devices never.
    for (bool found = findEntry(path, 0x27); found; found = findNextEntry() == dosError::none) {
        if ((findArea.attributes & (attributeDirectory | attributeVolume | attributeDevice)) == 0) return true;
    }
    return false;
}

}  // namespace qwk::platform
