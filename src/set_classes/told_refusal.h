#ifndef VORMEL_TOLD_REFUSAL_H
#define VORMEL_TOLD_REFUSAL_H

#include <iostream>

#include "refusal.h"

namespace vormel {

// The members of the set class speak on standard output: a refused
// operation is told there in its own words, one place for all of them.
inline void tell(const refusal& why) { std::cout << why.text << std::endl; }

}  // namespace vormel

#endif
