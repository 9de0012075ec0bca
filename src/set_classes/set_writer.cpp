// Writing a set in the representable form and, for a closed set, in the
// cubical form: the closed cubes of its maximal cells.

#include <iostream>

#include "operations.h"
#include "set_files.h"
#include "vrxrepresentableset.h"

void VRXrepresentableset::write(std::ostream& out, int form) const {
    if (form == 0) return vormel::write_representable(out, cellset());
    if (form != 1) return;
    const std::optional<vormel::cellset> cubes = vormel::cubes(cellset());
    if (!cubes) {
        std::cout << "ERROR" << std::endl;
        return;
    }
    vormel::write_cubes(out, *cubes);
}

std::ostream& operator<<(std::ostream& out, const VRXrepresentableset& set) {
    set.write(out, 0);
    return out;
}
