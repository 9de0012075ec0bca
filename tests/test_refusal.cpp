// The kinds of refusal: what each producer says it is, the console's framed
// lines and the module's one line, and the status and exception of each kind.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "homology.h"
#include "operations.h"
#include "persistence.h"
#include "refusal.h"
#include "set_pictures.h"
#include "set_value.h"
#include "vormel.h"

namespace {

using vormel::refusal_kind;

// Pins two separate mappings: status_of follows the stage that failed (input, operation or
// output), while exception_of follows the cause. Neither can be derived from the other:
// input_too_large and result_too_large both raise memory, yet end with status_inputfailed and
// status_refused.
TEST(Refusal, EachKindHasItsStatusAndItsException) {
    using exception = vormel::refused::kind;
    struct row {
        refusal_kind kind;
        int status;
        exception raised;
    };
    const std::vector<row> table = {
        {refusal_kind::unreadable_input, status_inputfailed, exception::value},
        {refusal_kind::input_too_large, status_inputfailed, exception::memory},
        {refusal_kind::declined_operand, status_refused, exception::value},
        {refusal_kind::result_too_large, status_refused, exception::memory},
        {refusal_kind::overflow, status_refused, exception::overflow},
        {refusal_kind::output_not_made, status_outputfailed, exception::value},
    };
    for (const row& r : table) {
        // The kind is cast to int so that a failure message can name the row by its number.
        EXPECT_EQ(status_of(r.kind), r.status) << static_cast<int>(r.kind);
        EXPECT_EQ(vormel::exception_of(r.kind), r.raised) << static_cast<int>(r.kind);
    }
}

TEST(Refusal, FramingStaysOutOfTheWords) {
    struct row {
        vormel::refusal made;
        const char* text;
        const char* words;
    };
    // With marked framing each line of the text gets its own " -!- " in front, so a two-line
    // message is needed to show that the mark is repeated.
    vormel::refusal below_a_line{refusal_kind::unreadable_input, "Error in line 1.\nWhat.",
                                 vormel::framing::marked};
    // The line put above gets no mark, and the marks below it stay. This call must come before the
    // table, which copies the refusal as it is at that moment.
    below_a_line.put_above("Error (line 1): \"x\" expected.");
    // In words the line ends become single spaces and the marks are gone. The "Error" line of the
    // headed framing is dropped too, but "Error in the PNG picture." stays, since it belongs to
    // the message and not to the framing.
    const std::vector<row> table = {
        {{refusal_kind::result_too_large, "Impossible to go on."},
         "Impossible to go on.",
         "Impossible to go on."},
        {{refusal_kind::declined_operand, "Not closed.", vormel::framing::headed},
         "Error\nNot closed.",
         "Not closed."},
        {{refusal_kind::unreadable_input, "Error in the PNG picture.\nIt ends.",
          vormel::framing::marked},
         " -!- Error in the PNG picture.\n -!- It ends.",
         "Error in the PNG picture. It ends."},
        {below_a_line, "Error (line 1): \"x\" expected.\n -!- Error in line 1.\n -!- What.",
         "Error (line 1): \"x\" expected. Error in line 1. What."},
    };
    for (const row& r : table) {
        EXPECT_EQ(r.made.text, r.text);
        EXPECT_EQ(r.made.words, r.words);
    }
}

// A text that is refused fails the test here with the reader's own text. The refusal is asked for
// only then, because gtest evaluates the streamed part only when the check fails.
vormel::cellset parsed(const std::string& text) {
    std::istringstream in(text);
    vormel::result<vormel::cellset> read = vormel::read_set(in);
    EXPECT_TRUE(read) << read.why().text;
    // EXPECT_TRUE does not leave the function, so a failed read must not be dereferenced: the
    // caller gets a set built from 1 and goes on.
    return read ? std::move(*read) : vormel::cellset(1);
}

// Gives the refusal of a result that should have failed. If it was made after all, the check fails
// and a refusal of kind overflow with the word "made" comes back; no row of the producers' table
// expects either, so that row fails under its own label as well.
template <class T>
vormel::refusal refusal_of(const vormel::result<T>& made) {
    EXPECT_FALSE(made);
    return made ? vormel::refusal{refusal_kind::overflow, "made"} : made.why();
}

// The reader gets bytes without a file name, so the PGM rows also show that a picture is told by
// its content.
vormel::refusal read_refusal(const std::string& bytes) {
    std::istringstream in(bytes);
    return refusal_of(vormel::read_set(in));
}

// Each producer says its kind; the words are the console's lines without
// their framing.
TEST(Refusal, EachProducerSaysItsKind) {
    // The segment without its end points is not closed, which the rows on faces, homology and
    // persistence need. Its embedding number is 1, so asking inclusion for 1 is not greater.
    const vormel::cellset open_segment = parsed("Type of set : R\nSpace Dimension : 1\n(0,1)\n");
    // The largest int coordinate: the open hull would need the cell (2147483647,2147483648), whose
    // upper end does not fit.
    const vormel::cellset top_point =
        parsed("Type of set : R\nSpace Dimension : 1\n(2147483647)\n");
    // One open cell on 20 axes. Each axis gives the closed hull three choices, (0), (1) and (0,1),
    // so it has 3^20 = 3486784401 cells, above 2147483647; 19 axes would give 1162261467 and still
    // fit.
    std::string open_cube = "Type of set : R\nSpace Dimension : 20\n(0,1)";
    for (int i = 1; i < 20; ++i) open_cube += " x (0,1)";
    const vormel::cellset cube20 = parsed(open_cube + "\n");
    const vormel::cellset solid =
        parsed("Type of set : C\nSpace Dimension : 3\n[0,1] x [0,1] x [0,1]\n");
    // Only the shape is set and no values are filled in, so the refusal has to come from the shape
    // alone.
    vormel::value_grid huge;
    huge.shape = {70000, 70000};

    struct row {
        const char* what;
        // A std::function, because lambdas with and without captures have different types and must
        // share one column.
        std::function<vormel::refusal()> refused;
        refusal_kind kind;
        std::string words;
    };
    const std::vector<row> table = {
        {"a malformed set file",
         [] { return read_refusal("Type of set : R\nSpace Dimension : 1\n(0\n"); },
         refusal_kind::unreadable_input, "Error in line 4. The coordinate is not ok."},
        {"a PGM picture cut short", [] { return read_refusal("P2\n2 1\n9\n1"); },
         refusal_kind::unreadable_input,
         "Error in the PGM picture. The file ends before the last row of pixels."},
        {"a PGM picture wider than a coordinate",
         [] { return read_refusal("P5\n3000000000 1\n255\n"); }, refusal_kind::input_too_large,
         "Error in the PGM picture. The picture is too large."},
        {"a cubical file whose closure cannot be held",
         [&] {
             // The same size as the open cube above, but refused at another stage: reading a
             // cubical set adds all faces, so the reader itself declines it as input_too_large,
             // whereas the open cube is read and closed_hull declines it as result_too_large.
             std::string cubical = "Type of set : C\nSpace Dimension : 20\n[0,1]";
             for (int i = 1; i < 20; ++i) cubical += " x [0,1]";
             return read_refusal(cubical + "\n");
         },
         refusal_kind::input_too_large,
         "Impossible to read the cubical set with all its faces: it could hold more than "
         "2147483647 cells."},
        {"a face operator on a set that is not closed",
         [&] { return refusal_of(vormel::faces(open_segment, vormel::face_operator::free)); },
         refusal_kind::declined_operand,
         "The operator freefaces is applied only for closed figures"},
        {"the homology of a set that is not closed",
         [&] { return refusal_of(vormel::homology_of(open_segment)); },
         refusal_kind::declined_operand,
         "The homology is computed only for closed sets: take the closed hull first."},
        {"an embedding number that is not greater",
         [&] { return refusal_of(vormel::inclusion(open_segment, 1)); },
         refusal_kind::declined_operand,
         "The new embedding number must be greater than the embedding number of the set, which "
         "is 1."},
        {"an open hull beyond the coordinates",
         [&] { return refusal_of(vormel::open_hull(top_point)); }, refusal_kind::declined_operand,
         "Impossible to compute the open hull: a cell would need a coordinate outside "
         "-2147483648..2147483647."},
        {"a closed hull too large", [&] { return refusal_of(vormel::closed_hull(cube20)); },
         refusal_kind::result_too_large,
         "Impossible to compute the closed hull: it could hold more than 2147483647 cells."},
        {"the persistence of a grid too large",
         [&] {
             // With 70000 top cells along each axis there are 70001 vertices and 140001 cells of
             // either kind per axis, hence 140001^2 = 19600280001 cells on 70001^2 = 4900140001
             // vertices in the message.
             return refusal_of(vormel::persistence_of(huge, vormel::construction::top_cells, 2));
         },
         refusal_kind::result_too_large,
         "Impossible to compute the persistence: the grid has 19600280001 cells on 4900140001 "
         "vertices, too many to number."},
        {"the persistence of a set that is not closed",
         [&] { return refusal_of(vormel::persistence_of(open_segment, 2)); },
         refusal_kind::declined_operand,
         "The persistence is computed only for closed sets: take the closed hull first."},
        {"the picture of a set in three axes",
         [&] { return refusal_of(vormel::picture_of(solid)); }, refusal_kind::output_not_made,
         "Impossible to create an image of a representable set with an embedding number equal to "
         "3."},
    };
    for (const row& r : table) {
        // The producer runs once per row, so the kind and the words checked belong to the same
        // refusal.
        const vormel::refusal why = r.refused();
        EXPECT_EQ(why.kind, r.kind) << r.what;
        EXPECT_EQ(why.words, r.words) << r.what;
    }
}

}  // namespace
