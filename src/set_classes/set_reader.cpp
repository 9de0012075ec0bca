// Reading a set: on an error the reader's report goes to standard output and
// the set is left unchanged.

#include "operations.h"
#include "told_refusal.h"
#include "vrxrepresentableset.h"

void VRXrepresentableset::read(std::istream& in) {
    vormel::result<vormel::cellset> read = vormel::read_set(in);
    if (!read) {
        vormel::tell(read.why());
        return;
    }
    *this = VRXrepresentableset(*read);
}

std::istream& operator>>(std::istream& in, VRXrepresentableset& set) {
    set.read(in);
    return in;
}
