/*
 * Keeps MPI initialised until the run on every rank has returned.
 */
#include "distributed.h"
#include "mpi_session.h"

int main(int argc, char** argv) {
    const vormel::mpi_session mpi(argc, argv);
    return vormel::run_on_ranks(argc, argv);
}
