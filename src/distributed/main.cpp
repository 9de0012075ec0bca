#include <mpi.h>

#include "distributed.h"

// Only the main thread of a rank speaks to the others.
int main(int argc, char** argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    const int status = vormel::run_on_ranks(argc, argv);
    MPI_Finalize();
    return status;
}
