// Cases of the command line run one after another in one MPI job, so that a
// table of hundreds costs one start of the job: case i is line i of the case
// file, its arguments apart by tabs; rank 0's standard output, standard error
// and status are kept as OUT/i.out, OUT/i.err and OUT/i.status. With
// --alone the cases run in one process without MPI, as the program itself
// runs them: the reference.
//
// Usage: mpi_cases [--alone] CASES OUT

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include "distributed.h"
#include "mpi_session.h"
#include "vormel.h"

namespace {

std::vector<std::vector<std::string>> cases_of(const char* file) {
    std::vector<std::vector<std::string>> cases;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> args = {"vormel"};
        std::istringstream words(line);
        for (std::string word; std::getline(words, word, '\t');) args.push_back(word);
        cases.push_back(args);
    }
    return cases;
}

// A file in place of a standard stream for the length of a case.
class redirected {
public:
    redirected(int fd, const std::string& file) : fd_(fd), saved_(::dup(fd)) {
        const int to = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(to, fd);
        ::close(to);
    }
    ~redirected() {
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

private:
    int fd_, saved_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool alone = argc == 4 && std::strcmp(argv[1], "--alone") == 0;
    if (argc != (alone ? 4 : 3)) {
        std::cerr << "usage: mpi_cases [--alone] CASES OUT\n";
        return 2;
    }
    const std::vector<std::vector<std::string>> cases = cases_of(argv[alone ? 2 : 1]);
    const std::string out = argv[alone ? 3 : 2];
    int rank = 0;
    std::optional<vormel::mpi_session> mpi;
    if (!alone) {
        mpi.emplace(argc, argv);
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> args = cases[i];
        std::vector<char*> pointers;
        for (std::string& arg : args) pointers.push_back(&arg[0]);
        pointers.push_back(nullptr);
        const int count = static_cast<int>(args.size());
        const std::string stem = out + "/" + std::to_string(i);
        int status = 0;
        if (rank == 0) {
            std::cout.flush();
            const redirected console(STDOUT_FILENO, stem + ".out");
            const redirected errors(STDERR_FILENO, stem + ".err");
            status = alone ? vormel_main(count, pointers.data())
                           : vormel::run_on_ranks(count, pointers.data());
            std::ofstream(stem + ".status") << status << '\n';
        } else {
            vormel::run_on_ranks(count, pointers.data());
        }
    }
    return 0;
}
