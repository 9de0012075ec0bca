/*
 * Starts the program and passes its status to the system.
 */
#include "vormel.h"

int main(int argc, char** argv) { return vormel_main(argc, argv); }
