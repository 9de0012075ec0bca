#ifndef VORMEL_PICTURE_H
#define VORMEL_PICTURE_H

#include "cellset.h"
#include "refusal.h"
#include "vrxbitmap.h"

namespace vormel {

// The picture of a set of embedding number 1 or 2. Any other set, an empty
// set and a picture too large to make are refused with one line
// "Impossible to create an image ...".
result<VRXbitmap> picture_of(const cellset& x);

}  // namespace vormel

#endif
