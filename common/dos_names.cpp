// The DOS-name rules every host shares: splitting a name, `*` and `?`, ASCII case, and the
// command tail joined from the program's arguments.
#include "dos_names.h"

#include "host.h"

namespace qwk {
namespace {

bool holdsWildcard(ByteView text) { return text.find_first_of("*?") != ByteView::npos; }

}  // namespace

uint8_t lowerAscii(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

// Only ASCII letters fold; bytes from 80h up must be equal as they stand.
bool equalIgnoringCase(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(byteAt(a, i)) != lowerAscii(byteAt(b, i))) return false;
    }
    return true;
}

// Goes back only to the last `*`, letting it take one more byte after each mismatch. With "a*bc"
// and "abbc" the `*` first takes nothing, "c" fails against the second "b", and the retry with one
// "b" taken matches to the end.
bool wildcardMatch(ByteView pattern, ByteView name) {
    size_t p = 0;
    size_t n = 0;
    size_t starAt = ByteView::npos;  // position after the last `*` seen
    size_t starName = 0;             // where that `*` started matching in the name
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = ++p;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lowerAscii(byteAt(pattern, p)) == lowerAscii(byteAt(name, n)))) {
            ++p;
            ++n;
        } else if (starAt != ByteView::npos) {
            p = starAt;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // A `*` may stand for nothing, so "A*" matches "A"; anything else left in the pattern is a
    // mismatch.
    return p == pattern.size();
}

DosName splitDosName(ByteView name) {
    DosName result;
    // Names with a NUL cannot reach any system; they name nothing.
    if (name.empty() || name.find('\0') != ByteView::npos) {
        result.error = dosError::fileNotFound;
        return result;
    }
    ByteView rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        char letter = rest[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - ('a' - 'A'));
        if (letter < 'A' || letter > 'Z') {
            result.error = dosError::pathNotFound;
            return result;
        }
        result.drive = letter;
        rest.remove_prefix(2);
    }
    // Asked after the drive is taken off: "C:\A" is rooted, "C:A" is not.
    result.rooted = !rest.empty() && isSeparator(rest[0]);
    size_t start = 0;
    // Runs one past the last byte so that the end closes the final component. Separators in a row,
    // or at either end, add no empty ones.
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || isSeparator(rest[i])) {
            if (i > start) result.components.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    for (size_t i = 0; i < result.components.size(); ++i) {
        if (!holdsWildcard(result.components[i])) continue;
        // A wildcard may stand only in the last component; in a directory part it makes the whole
        // name a path not found.
        if (i + 1 != result.components.size()) {
            result.components.clear();
            result.error = dosError::pathNotFound;
            return result;
        }
        result.wildcard = true;
    }
    return result;
}

// Arguments are joined by single blanks, so one that holds a blank itself can't be told from two.
// The program's own name is left out.
Bytes joinArguments(int argc, char** argv) {
    Bytes tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

}  // namespace qwk
