// The run over the ranks: rank 0 runs the command line; the others wait for
// what it asks of them, until it tells them the run's status: the slab of an
// array to read and send it, or to read and sum up for the array's groups.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include <fcntl.h>
#include <mpi.h>
#include <sys/stat.h>
#include <unistd.h>

#include "distributed.h"
#include "element_bits.h"
#include "slab_homology.h"
#include "vormel.h"

namespace vormel {
namespace {

constexpr int root = 0;
constexpr int slab_tag = 30;
// The most bytes one message carries: MPI counts in int.
constexpr std::uint64_t piece = std::uint64_t{1} << 30;

int this_rank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int rank_count() {
    int ranks = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    return ranks;
}

// "Rank 2 of 4", as the reports name a rank.
std::string rank_name(int rank) {
    return "rank " + std::to_string(rank) + " of " + std::to_string(rank_count());
}

// Bytes that rank 0 has and every rank gets: their count, then the bytes.
void broadcast(std::string& bytes) {
    std::uint64_t count = bytes.size();
    MPI_Bcast(&count, 1, MPI_UINT64_T, root, MPI_COMM_WORLD);
    bytes.resize(count);
    for (std::uint64_t at = 0; at < count; at += piece)
        MPI_Bcast(&bytes[at], static_cast<int>(std::min(piece, count - at)), MPI_BYTE, root,
                  MPI_COMM_WORLD);
}

void send(const unsigned char* bytes, std::uint64_t count, int to) {
    for (std::uint64_t at = 0; at < count; at += piece)
        MPI_Send(bytes + at, static_cast<int>(std::min(piece, count - at)), MPI_BYTE, to, slab_tag,
                 MPI_COMM_WORLD);
}

void receive(unsigned char* bytes, std::uint64_t count, int from) {
    for (std::uint64_t at = 0; at < count; at += piece)
        MPI_Recv(bytes + at, static_cast<int>(std::min(piece, count - at)), MPI_BYTE, from,
                 slab_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

// What rank 0 asks of the others.
struct request {
    enum class kind : std::int32_t { end_of_run, read_array, array_groups };
    kind what = kind::end_of_run;
    std::int32_t status = 0;   // end_of_run: the run's status
    std::int32_t threads = 1;  // the threads of each rank
    std::string name;          // the array's file, as given
    std::string header;        // its bytes before the first element, as rank 0 read them
};

// Rank 0 gives the request, the others take it.
void broadcast(request& asked) {
    std::int32_t fixed[3] = {static_cast<std::int32_t>(asked.what), asked.status, asked.threads};
    MPI_Bcast(fixed, 3, MPI_INT32_T, root, MPI_COMM_WORLD);
    asked.what = static_cast<request::kind>(fixed[0]);
    asked.status = fixed[1];
    asked.threads = fixed[2];
    if (asked.what == request::kind::end_of_run) return;
    broadcast(asked.name);
    broadcast(asked.header);
}

// How a rank stands after its part of a step, told to rank 0 before any
// rank waits on another.
struct standing {
    enum : std::int32_t { well, unreadable, short_of_memory };
    std::int32_t failure = well;
    char reason[244] = {};

    void fail(std::int32_t why, const std::string& text) {
        failure = why;
        const std::size_t n = std::min(text.size(), sizeof reason - 1);
        std::memcpy(reason, text.data(), n);
        reason[n] = '\0';
    }
};

// Every rank's standing at rank 0 (empty elsewhere), then whether all stand
// well, on every rank.
bool all_well(const standing& mine, std::vector<standing>& all) {
    if (this_rank() == root) all.resize(static_cast<std::size_t>(rank_count()));
    constexpr int size = static_cast<int>(sizeof mine);
    MPI_Gather(&mine, size, MPI_BYTE, all.data(), size, MPI_BYTE, root, MPI_COMM_WORLD);
    std::int32_t well = std::all_of(all.begin(), all.end(),
                                    [](const standing& s) { return s.failure == standing::well; });
    MPI_Bcast(&well, 1, MPI_INT32_T, root, MPI_COMM_WORLD);
    return well != 0;
}

// Bytes not set to anything until read into: the slabs of a large array are
// not written twice.
class byte_buffer {
public:
    void allocate(std::uint64_t count) {
        bytes_.reset(new unsigned char[count]);
        size_ = count;
    }
    unsigned char* data() { return bytes_.get(); }
    std::uint64_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::uint64_t size_ = 0;
};

// A stream over bytes in memory.
class memory_input : public std::streambuf {
public:
    memory_input(unsigned char* bytes, std::size_t count) {
        char* first = reinterpret_cast<char*>(bytes);
        setg(first, first, first + count);
    }
};

// The file opened for reading by offset, closed at the end of the scope.
class open_file {
public:
    explicit open_file(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {}
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    ~open_file() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// A rank's slab of an array, read in two steps with all the ranks told how
// each stands after each: first its own file opened, its header checked
// against the one rank 0 read and room made for the slab (`into`, or a
// buffer of its own where that is null); then the slab read. A step that
// fails says why in `mine`; the step after it does nothing.
class slab_part {
public:
    slab_part(const std::string& name, const std::string& header,
              const grid_file::npy_layout& layout, slab part, unsigned char* into, standing& mine)
        : layout_(layout), part_(part), into_(into) {
        if (part.count == 0 || mine.failure != standing::well) return;
        file_.emplace(name);
        if (file_->fd() < 0) {
            mine.fail(standing::unreadable,
                      "cannot open the file: " + std::string(std::strerror(errno)));
            return;
        }
        std::string own(header.size(), '\0');
        if (::pread(file_->fd(), &own[0], own.size(), 0) != static_cast<ssize_t>(own.size()) ||
            own != header) {
            mine.fail(standing::unreadable, "finds another header in its file");
            return;
        }
        if (into_ != nullptr) return;
        try {
            own_.allocate(slab_bytes(layout, part));
            into_ = own_.data();
        } catch (const std::bad_alloc&) {
            mine.fail(standing::short_of_memory, "could not hold its slab of " +
                                                     std::to_string(slab_bytes(layout, part)) +
                                                     " bytes");
        }
    }

    void read(standing& mine) {
        if (part_.count == 0 || mine.failure != standing::well) return;
        if (std::optional<std::string> why = read_slab(file_->fd(), layout_, part_, into_))
            mine.fail(standing::unreadable, *why);
    }

    const unsigned char* bytes() const { return into_; }
    // The slab's bytes are no longer needed.
    void forget() {
        own_ = byte_buffer();
        into_ = nullptr;
    }
    std::uint64_t size() const { return slab_bytes(layout_, part_); }

private:
    const grid_file::npy_layout& layout_;
    slab part_;
    unsigned char* into_;
    std::optional<open_file> file_;
    byte_buffer own_;
};

// The layout of the header rank 0 read; one of no layer, with why in `mine`,
// should this rank not read it so.
grid_file::npy_layout layout_of(std::string& header, standing& mine) {
    memory_input bytes(reinterpret_cast<unsigned char*>(&header[0]), header.size());
    std::istream in(&bytes);
    const result<grid_file::npy_layout> layout = grid_file::read_npy_layout(in, false);
    if (layout) return *layout;
    mine.fail(standing::unreadable, "cannot read the header rank 0 sent");
    grid_file::npy_layout none;
    none.shape = {0};
    return none;
}

// A rank but rank 0: its part of reading an array.
void serve(request& asked) {
    standing mine;
    const grid_file::npy_layout layout = layout_of(asked.header, mine);
    const slab part = slab_of(this_rank(), rank_count(), layout.shape[0]);
    slab_part own(asked.name, asked.header, layout, part, nullptr, mine);
    std::vector<standing> all;
    if (!all_well(mine, all)) return;
    own.read(mine);
    if (all_well(mine, all) && part.count > 0) send(own.bytes(), own.size(), root);
}

// At rank 0, when a rank did not stand well: the report of the input not
// read, naming the first rank that failed; lack of memory is thrown.
refusal failure_of(const std::vector<standing>& all) {
    const auto first = std::find_if(all.begin(), all.end(),
                                    [](const standing& s) { return s.failure != standing::well; });
    const int rank = static_cast<int>(first - all.begin());
    if (first->failure == standing::short_of_memory) {
        if (rank == root) throw std::bad_alloc();
        throw memory_short_elsewhere(rank_name(rank) + " " + first->reason);
    }
    std::string who = rank_name(rank);
    who[0] = 'R';
    return grid_file::refuse(refusal_kind::unreadable_input, "NumPy array",
                             who + " " + first->reason);
}

// Rank 0's slab of an array and those of the others, put where they lie in
// the file: the file's bytes from its first to its last element, header and
// all. Empty when rank 0 reads the file alone, as the program itself does:
// when the file is not what its header says (so that its report is the
// program's own), or when it has no element.
result<byte_buffer> brought_together(const std::string& name, const grid_file::npy_layout& layout) {
    const std::uint64_t bytes = layout.elements() * static_cast<std::uint64_t>(layout.element_size);
    const std::uint64_t end = layout.data_offset + bytes;
    request asked{request::kind::read_array, 0, 1, name, std::string(layout.data_offset, '\0')};
    {
        const open_file file(name);
        struct stat about;
        if (bytes == 0 || file.fd() < 0 || ::fstat(file.fd(), &about) != 0 ||
            static_cast<std::uint64_t>(about.st_size) < end ||
            ::pread(file.fd(), &asked.header[0], asked.header.size(), 0) !=
                static_cast<ssize_t>(asked.header.size()))
            return byte_buffer();
    }
    broadcast(asked);

    const int ranks = rank_count();
    std::vector<slab> parts;
    for (int r = 0; r < ranks; ++r) parts.push_back(slab_of(r, ranks, layout.shape[0]));
    // In C order a slab lies in one stretch of the file, and goes to its
    // place at once; in Fortran order it is a run of its layers in each line
    // of axis 0, put in place run by run.
    const bool in_place = !layout.fortran || layout.shape.size() == 1;
    const std::uint64_t layer = slab_bytes(layout, {0, 1});
    standing mine;
    byte_buffer whole;
    try {
        whole.allocate(end);
        std::memcpy(whole.data(), asked.header.data(), asked.header.size());
    } catch (const std::bad_alloc&) {
        mine.fail(standing::short_of_memory, "could not hold the array");
    }
    unsigned char* const elements = whole.size() > 0 ? whole.data() + layout.data_offset : nullptr;
    slab_part own(name, asked.header, layout, parts[0], in_place ? elements : nullptr, mine);
    std::vector<standing> all;
    if (!all_well(mine, all)) return failure_of(all);
    own.read(mine);
    if (!all_well(mine, all)) return failure_of(all);

    const std::uint64_t size = static_cast<std::uint64_t>(layout.element_size);
    const auto put = [&](slab s, const unsigned char* from) {
        const std::uint64_t run = s.count * size, lines = layer / size;
        for (std::uint64_t j = 0; j < lines; ++j)
            std::memcpy(elements + (j * layout.shape[0] + s.first) * size, from + j * run, run);
    };
    if (!in_place) put(parts[0], own.bytes());
    // Rank 0's own room for its slab, the thickest, takes each other's in turn.
    unsigned char* const room = in_place ? nullptr : const_cast<unsigned char*>(own.bytes());
    for (int r = 1; r < ranks; ++r) {
        if (parts[r].count == 0) continue;
        const std::uint64_t count = slab_bytes(layout, parts[r]);
        if (in_place) {
            receive(elements + parts[r].first * layer, count, r);
        } else {
            receive(room, count, r);
            put(parts[r], room);
        }
    }
    return whole;
}

// Whether an element is in the set: neither zero nor NaN.
template <int Size>
bool float_in(const unsigned char* p, bool big_endian) {
    return float_in_set<Size>(bits_of<Size>(p, big_endian));
}

bool in_set(const unsigned char* p, const grid_file::npy_layout& layout) {
    if (layout.element_kind != 'f')
        return std::any_of(p, p + layout.element_size, [](unsigned char b) { return b != 0; });
    switch (layout.element_size) {
    case 2: return float_in<2>(p, layout.big_endian);
    case 4: return float_in<4>(p, layout.big_endian);
    default: return float_in<8>(p, layout.big_endian);
    }
}

// A layer's rows and columns: axes 1 and 2, of length 1 where the array has
// fewer axes.
std::uint32_t rows_of(const grid_file::npy_layout& layout) {
    return layout.shape.size() > 1 ? layout.shape[1] : 1;
}
std::uint32_t columns_of(const grid_file::npy_layout& layout) {
    return layout.shape.size() > 2 ? layout.shape[2] : 1;
}

// The cubes in the set of a slab's bytes as read, in the slab's C order: in
// Fortran order the bytes are a run of the slab's layers for each line of
// axis 0, axis 1 fastest among the lines.
std::vector<std::uint8_t> cubes_in(const unsigned char* bytes, const grid_file::npy_layout& layout,
                                   slab part) {
    const std::uint32_t R = rows_of(layout), C = columns_of(layout);
    const std::size_t size = static_cast<std::size_t>(layout.element_size);
    std::vector<std::uint8_t> in(part.count * R * C);
    const bool c_order = !layout.fortran || layout.shape.size() == 1;
    std::size_t v = 0;
    for (std::uint64_t i = 0; i < part.count; ++i)
        for (std::uint32_t j = 0; j < R; ++j)
            for (std::uint32_t k = 0; k < C; ++k, ++v) {
                const std::uint64_t at =
                    c_order ? v : (std::uint64_t{j} + std::uint64_t{R} * k) * part.count + i;
                in[v] = in_set(bytes + at * size, layout);
            }
    return in;
}

// Labels of different ranks' slabs never meet: a slab has fewer than 2^32
// cubes.
constexpr int label_bits = 32;

// Bytes from one rank to another: their count, then the bytes.
void send(const std::string& bytes, int to) {
    const std::uint64_t count = bytes.size();
    MPI_Send(&count, 1, MPI_UINT64_T, to, slab_tag, MPI_COMM_WORLD);
    send(reinterpret_cast<const unsigned char*>(bytes.data()), count, to);
}

std::string received(int from) {
    std::uint64_t count = 0;
    MPI_Recv(&count, 1, MPI_UINT64_T, from, slab_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    std::string bytes(count, '\0');
    receive(reinterpret_cast<unsigned char*>(&bytes[0]), count, from);
    return bytes;
}

// Every rank's part of the groups of an array: its slab and the layer
// before it read, its summary made, and the summaries joined in rounds,
// rank r taking in that of rank r + 2^k in round k, so that rank 0 ends with
// the summary of the whole. What rank 0 is told, with whether all the ranks
// stood well at each step: the standings of the first step at which one did
// not.
struct summed_up {
    slab_summary whole;
    std::vector<standing> all;
    bool well = false;
};

summed_up summarised(request& asked) {
    summed_up out;
    standing mine;
    const grid_file::npy_layout layout = layout_of(asked.header, mine);
    const int me = this_rank(), ranks = rank_count();
    const slab part = slab_of(me, ranks, layout.shape[0]);
    const slab before = part.count > 0 && part.first > 0 ? slab{part.first - 1, 1} : slab{};
    slab_part own(asked.name, asked.header, layout, part, nullptr, mine);
    slab_part beside(asked.name, asked.header, layout, before, nullptr, mine);
    if (!all_well(mine, out.all)) return out;
    own.read(mine);
    beside.read(mine);
    slab_summary summary;
    if (mine.failure == standing::well && part.count > 0) {
        try {
            slab_cubes cubes;
            cubes.first = part.first;
            cubes.count = part.count;
            cubes.layers = layout.shape[0];
            cubes.rows = rows_of(layout);
            cubes.columns = columns_of(layout);
            cubes.in = cubes_in(own.bytes(), layout, part);
            own.forget();
            if (before.count > 0) cubes.before = cubes_in(beside.bytes(), layout, before);
            beside.forget();
            summary = summary_of(cubes, std::uint64_t(me) << label_bits,
                                 thread_count(static_cast<unsigned>(asked.threads)));
        } catch (const std::bad_alloc&) {
            mine.fail(standing::short_of_memory, "could not hold the cubes of its slab");
        }
    }
    if (!all_well(mine, out.all)) return out;
    out.well = true;
    for (int step = 1; step < ranks; step *= 2) {
        if (me % (2 * step) != 0) {
            send(bytes_of(summary), me - step);
            return out;
        }
        if (me + step >= ranks) continue;
        const std::string next = received(me + step);
        try {
            summary = joined(summary, summary_from(next), rows_of(layout), columns_of(layout));
        } catch (const std::bad_alloc&) {
            summary = slab_summary();
            summary.short_rank = me;
        }
    }
    out.whole = std::move(summary);
    return out;
}

// Whether the file is a regular file, whose bytes can be read by offset.
bool regular_file(const std::string& name) {
    struct stat about;
    return ::stat(name.c_str(), &about) == 0 && S_ISREG(about.st_mode);
}

// Rank 0's reader: an array read over the ranks, a picture alone.
class slab_reader : public grid_reader {
public:
    result<value_grid> values(const std::string& name, std::istream& in,
                              grid_file::kind kind) const override {
        if (kind != grid_file::kind::npy) return grid_file::read_values(in, kind);
        return decoded<value_grid>(name, in, true, grid_file::read_values);
    }

    result<cellset> cubes(const std::string& name, std::istream& in,
                          grid_file::kind kind) const override {
        if (kind != grid_file::kind::npy) return grid_file::read(in, kind);
        return decoded<cellset>(name, in, false, grid_file::read);
    }

    // The groups of an array of up to three axes from its slabs' summaries;
    // those of any other array are left to its set, which rank 0 then reads
    // as the program itself does, and so is an array whose file is not what
    // its header says, so that its report is the program's own.
    std::optional<result<homology>> cube_groups(const std::string& name, grid_file::kind kind,
                                                thread_count threads) const override {
        if (kind != grid_file::kind::npy || !regular_file(name)) return std::nullopt;
        std::ifstream file(name, std::ios::binary);
        const result<grid_file::npy_layout> layout = grid_file::read_npy_layout(file, false);
        if (!layout || layout->shape.size() > 3 || layout->elements() == 0) return std::nullopt;
        const std::uint64_t layer = std::uint64_t{rows_of(*layout)} * columns_of(*layout);
        const slab thickest = slab_of(0, rank_count(), layout->shape[0]);
        if (thickest.count * layer + thread_count::most >= std::uint64_t{1} << label_bits ||
            layer >= (std::uint64_t{1} << 30))
            return std::nullopt;
        request asked{request::kind::array_groups, 0, static_cast<std::int32_t>(threads.value()),
                      name, std::string(layout->data_offset, '\0')};
        {
            const open_file bytes(name);
            struct stat about;
            const std::uint64_t end =
                layout->data_offset +
                layout->elements() * static_cast<std::uint64_t>(layout->element_size);
            if (bytes.fd() < 0 || ::fstat(bytes.fd(), &about) != 0 ||
                static_cast<std::uint64_t>(about.st_size) < end ||
                ::pread(bytes.fd(), &asked.header[0], asked.header.size(), 0) !=
                    static_cast<ssize_t>(asked.header.size()))
                return std::nullopt;
        }
        broadcast(asked);
        const summed_up made = summarised(asked);
        if (!made.well) return failure_of(made.all);
        if (made.whole.short_rank == root) throw std::bad_alloc();
        if (made.whole.short_rank > 0)
            throw memory_short_elsewhere(rank_name(made.whole.short_rank) +
                                         " could not join the summaries of slabs");
        return groups_of(made.whole, static_cast<int>(layout->shape.size()));
    }

private:
    // The array brought together, decoded as the file itself would be.
    template <class T>
    static result<T> decoded(const std::string& name, std::istream& in, bool as_values,
                             result<T> (*decode)(std::istream&, grid_file::kind)) {
        // A pipe or a device is read once, by rank 0 from the stream.
        if (!regular_file(name)) return decode(in, grid_file::kind::npy);
        const result<grid_file::npy_layout> layout = grid_file::read_npy_layout(in, as_values);
        if (!layout) return layout.why();
        result<byte_buffer> bytes = brought_together(name, *layout);
        if (!bytes) return bytes.why();
        if (bytes->size() == 0) {
            std::ifstream alone(name, std::ios::binary);
            return decode(alone, grid_file::kind::npy);
        }
        memory_input whole(bytes->data(), bytes->size());
        std::istream from(&whole);
        return decode(from, grid_file::kind::npy);
    }
};

}  // namespace

int run_on_ranks(int argc, char** argv) {
    if (this_rank() == root) {
        request end{request::kind::end_of_run, vormel_main(argc, argv, slab_reader()), 1, {}, {}};
        broadcast(end);
        return end.status;
    }
    for (;;) {
        request asked;
        broadcast(asked);
        if (asked.what == request::kind::end_of_run) return asked.status;
        if (asked.what == request::kind::read_array)
            serve(asked);
        else
            summarised(asked);
    }
}

}  // namespace vormel
