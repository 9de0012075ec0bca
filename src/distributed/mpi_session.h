#ifndef VORMEL_MPI_SESSION_H
#define VORMEL_MPI_SESSION_H

#include <mpi.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vormel {

// MPI for the length of a scope, only the main thread of a rank speaking to
// the others. Under AddressSanitizer, what Open MPI allocates as it starts
// is none of the program's leaks, and leaks are looked for before its
// finalize, which unloads the modules that made what it keeps to its end.
class mpi_session {
public:
    mpi_session(int& argc, char**& argv) {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
        int provided = 0;
        MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    mpi_session(const mpi_session&) = delete;
    mpi_session& operator=(const mpi_session&) = delete;
    ~mpi_session() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_do_leak_check();
#endif
        MPI_Finalize();
    }
};

}  // namespace vormel

#endif
