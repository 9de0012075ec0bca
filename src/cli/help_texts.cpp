// The banner and the help pages.

#include "help_texts.h"

#include "command.h"

// clang-format off
const char title[] = "vormel - computing with cubical sets, by the vormel developers\n";

// The page of command 0, whose three word forms in the command table are null: matching() skips
// them, so no word leads here and the page is reached by number. The list of functions follows the
// table's order, 1 to 12, and is plain text, so a command added to the table needs its line here
// as well.
const char help0[] =
    "Help of the vormel program \n"
    "\n"
    "    Vormel contains the following functions :\n"
    "      - union;\n"
    "      - intersection;\n"
    "      - disjoined union;\n"
    "      - freefaces;\n"
    "      - properfaces;\n"
    "      - maximalfaces;\n"
    "      - topobounds;\n"
    "      - getdimension;\n"
    "      - openhull;\n"
    "      - closedhull;\n"
    "      - homology;\n"
    "      - persistence.\n"
    "\n"
    "    All these functions serve to manipulate representable (or cubical) sets \n"
    "    stored on a file. \n"
    "    \n"
    "\n"
    "    The 'representation' of a representable set on a file look like this :\n"
    "\n"
    "        Type of set : R\n"
    "        Space Dimension : 2\n"
    "        (4) x (4)\n"
    "        (0) x (0,1)\n"
    "        (3,4) x (2)\n"
    "        (1,2) x (2,3)\n"
    "\n"
    "    The 'representation' of a cubical set on a file look like this :\n"
    "\n"
    "        Type of set : C\n"
    "        Space Dimension : 2\n"
    "        [1] x [2]\n"
    "        [3] x [1,2]\n"
    "        [3] x [2,3]\n"
    "        [3,4] x [-1,0]\n"
    "\n"
    "      - The first line 'Type of set : R' indicate if this is a cubical or a\n"
    "        representable set.\n"
    "\n"
    "      - The second line 'Space Dimension : 2' indicate the embedding number of\n"
    "        the set.\n"
    "\n"
    "      - All the other lines indicate the elementary cell (or cube) which constitute\n"
    "        the set. So, the set is the union of these elementary cell or cute.\n"
    "\n"
    "\n"
    "    \n"
    "    Execute the program Vormel without any parameters to see the general \n"
    "    help of the program.\n"
    "\n"
    "        server> vormel  [enter]\n"
    "        server> *** you'll see the general help of vormel ***\n"
    "\n"
    "    To see the help of a specific function, simply call the function\n"
    "    without any parameters. For exemple :\n"
    "\n"
    "        server> vormel unio  [enter]\n"
    "        server> *** you'll see the help of the function union *** \n"
    "\t\n"
    "    You can call every function by only 4 caracters\n"
    " \n";

// The ten command pages share one template; these pieces are joined into one
// string literal per page at compile time.
#define PAGE_HEAD(pagetitle, call)                                      \
    "Help of the function " pagetitle " \n"                                \
    "\n"                                                                   \
    "Call: vormel " call " [-o [fileX] ] [-g [fileY]] [-c] [-b]\n"          \
    " \n"

// The stem in name serves both defaults: "unioX_Y" gives unioX_Y.txt for -o and unioX_Y.bmp for
// -g. Both arguments must be string literals, since they are joined to their neighbours at compile
// time; a variable would not compile. The slashes lie inside the literals, so they are printed and
// start no comment.
#define PAGE_PARAMETERS(name, extent)                                   \
    "\n"                                                                   \
    "Parameters:\n"                                                        \
    "-o [file] - create a output file //default file is " name ".txt\n"    \
    "-g [file] - create a bmp file of a " extent " set //default file is " \
    name ".bmp\n"

// The argument ends the line: the pages of the three commands on two sets pass "//if possible",
// the others that use it pass an empty literal. An argument is still needed there, as the macro
// takes one.
#define PAGE_CUBICAL(cend) "-c\t  - show the result in a cubical set " cend "\n"

// Names two macros defined further down, which works because a macro is expanded where it is used,
// not where it is defined. It is split in two so that a page can put PAGE_THREADS between the
// parts, as the homology and persistence pages do.
#define PAGE_TAIL PAGE_BARE PAGE_END
#define PAGE_BARE "-b\t  - results will not be printed on screen \n"
// The ten pages of the set commands keep their lines as they are; the pages
// of the commands added since tell of -j too.
#define PAGE_THREADS "-j N\t  - compute with N threads //default is all the cores \n"
// Opens with an empty line that closes the list of options, so any option line has to come before
// it in a page.
#define PAGE_END                                                        \
    "\n"                                                                   \
    "For help for the input files, look at the exemples or type: vormel\n" \
    "\n"                                                                   \
    "For more details about vormel, its commands and its set files,\n"     \
    "read README.md, which comes with the program.\n"                      \
    " \n"

// Shared by the pages of commands 4 to 7, the four that the command table runs through
// vormel::faces with different operators. The argument lands in the middle of a sentence, so it is
// a plural phrase without a full stop, such as "free faces".
#define FACES_DESCRIPTION(operation)                                   \
    "This program computes the " operation " of a cubical set (or \n"     \
    "reprensatable set if the representable set is closed).  The \n"       \
    "program reads set from input file, performs computations and \n"      \
    "outputs the results to the screen ('cout'). The answer will be \n"    \
    "by default in a representable set. \n"

// The first four letters of the word in the call line must be a form in the command table, because
// matching() compares for equality: "unio" is found, the whole word "union" is not. The title
// before it is free text and need not agree with the table.
const char help1[] =
    PAGE_HEAD("union", "union X.txt Y.txt")
    "This program computes the union of representable sets or cubical sets.  \n"
    "The program reads sets from input files, performs computations and  \n"
    "outputs the results to the screen ('cout').  If you want to make\n"
    "the union of cubical sets, the program converts the cubical sets in a \n"
    "representable set and the answer will be by default in a representable \n"
    "set. \n"
    PAGE_PARAMETERS("unioX_Y", "1D or 2D")
    PAGE_CUBICAL("//if possible")
    PAGE_TAIL;

// The stem joins both inputs, X and Y, as on the other pages of commands that take two sets. The
// extent differs from theirs: the -g line here reads "a 2D set".
const char help2[] =
    PAGE_HEAD("intersection", "intersection X.txt Y.txt")
    "This program computes the intersection of representable sets or cubical \n"
    "sets.  The program reads sets from input files, performs computations \n"
    "and outputs the results to the screen ('cout').  If you want to make\n"
    "the intersection of cubical sets, the program converts the cubical sets \n"
    "in a representable set and the answer will be by default in a \n"
    "representable set. \n"
    PAGE_PARAMETERS("inteX_Y", "2D")
    PAGE_CUBICAL("//if possible")
    PAGE_TAIL;

// Title and call word differ here: "disjoined union" is only shown, while "disjunion" is what gets
// typed, and its first four letters give the table's form "disj".
const char help3[] =
    PAGE_HEAD("disjoined union", "disjunion X.txt Y.txt")
    "This program computes the disjoined union of representable sets or \n"
    "cubical sets.  The program reads sets from input files, performs \n"
    "computations and outputs the results to the screen ('cout').  If you \n"
    "want to make the disjoined union of cubical sets the  program converts \n"
    "the cubical sets in a representable set and the answer will be by \n"
    "default in a representable set. \n"
    PAGE_PARAMETERS("disjX_Y", "1D or 2D")
    PAGE_CUBICAL("//if possible")
    PAGE_TAIL;

// The stem is the table's four-letter form followed by X for the single input, so the defaults
// read freeX.txt and freeX.bmp. The next three pages are built the same way.
const char help4[] =
    PAGE_HEAD("freefaces", "freefaces X.txt")
    FACES_DESCRIPTION("free faces")
    PAGE_PARAMETERS("freeX", "1D or 2D")
    PAGE_CUBICAL("")
    PAGE_TAIL;

const char help5[] =
    PAGE_HEAD("properfaces", "properfaces X.txt")
    FACES_DESCRIPTION("proper faces")
    PAGE_PARAMETERS("propX", "1D or 2D")
    PAGE_CUBICAL("")
    PAGE_TAIL;

const char help6[] =
    PAGE_HEAD("maximalfaces", "maximalfaces X.txt")
    FACES_DESCRIPTION("maximal faces")
    PAGE_PARAMETERS("maxiX", "1D or 2D")
    PAGE_CUBICAL("")
    PAGE_TAIL;

// The words differ from the code's: this command runs the operation named boundary in the command
// table, under the form "topo".
const char help7[] =
    PAGE_HEAD("topobounds", "topobounds X.txt")
    FACES_DESCRIPTION("topologic bounds")
    PAGE_PARAMETERS("topoX", "1D or 2D")
    PAGE_CUBICAL("")
    PAGE_TAIL;

// The one set command whose call line has a number before the file; its table entry is also the
// only one with the flag after the input count set to true. With -c the operation returns the
// closed hull of the chosen cells only if X itself is closed; otherwise it returns the cells as
// they are.
const char help8[] =
    PAGE_HEAD("getdimension", "getdim #dim X.txt")
    "This program get the elements of the representable set of a \n"
    "specific dimension.  If the function is called with a cubical\n"
    "set with the option -c, the program returns the closed of the\n"
    "elements for this dimension.  \n"
    PAGE_PARAMETERS("getd#dimX", "1D or 2D")
    PAGE_CUBICAL("")
    PAGE_TAIL;

// The open hull's page has no line for option -c.
const char help9[] =
    PAGE_HEAD("openhull", "openhull X.txt")
    "This program computes the open hull of a representable set or \n"
    "a cubical.  The program reads set from input file, performs \n"
    "computations and outputs the results to the screen ('cout'). \n"
    "The answer will be in a representable set. \n"
    PAGE_PARAMETERS("openX", "1D or 2D")
    PAGE_TAIL;

// Unlike the page of the open hull, this one offers -c: a closed hull is a closed set, which is
// what a union of closed cubes can show.
const char help10[] =
    PAGE_HEAD("closedhull", "closedhull X.txt")
    "This program computes the closed hull of a representable set \n"
    "or a cubical.  The program reads set from input file, performs \n"
    "computations and outputs the results to the screen ('cout'). \n"
    "The answer will be by default in a representable set. \n"
    PAGE_PARAMETERS("closX", "1D or 2D")
    PAGE_CUBICAL("")
    PAGE_TAIL;

// The homology's page has no line for option -c, which it passes over.
const char help11[] =
    PAGE_HEAD("homology", "homology X.txt")
    "This program computes the homology groups of a cubical set (or \n"
    "representable set if the representable set is closed) over the \n"
    "integers, torsion included: one line per dimension, from H0 to the \n"
    "embedding number. The program reads set from input file, performs \n"
    "computations and outputs the results to the screen ('cout'). \n"
    PAGE_PARAMETERS("homoX", "1D or 2D")
    PAGE_BARE PAGE_THREADS PAGE_END;

// Persistence passes -c over; its own options take the place of the line.
const char help12[] =
    PAGE_HEAD("persistence", "persistence X.txt [-V] [-s] [-w [AXES]] [-p P]")
    "This program computes the persistent homology of a grey picture, an \n"
    "array or a cubical set over the field Z/P: the births and deaths of its \n"
    "components, holes and cavities as the threshold rises, one line per \n"
    "class: dimension, birth, death, creator cell, destroyer cell. A pixel \n"
    "or an element is a square (or cube) entering at its value; the cells of \n"
    "a set file all enter at 0. Pictures are PBM, PGM, PNG, TIFF or JPEG \n"
    "files; the pages of a TIFF stack are the third axis. The program reads \n"
    "set from input file, performs computations and outputs the results to \n"
    "the screen ('cout'). \n"
    "\n"
    "Parameters:\n"
    "-o [file] - create a output file //default file is persX.txt\n"
    "-g [file] - create a bmp, png or svg file of the persistence diagram, by \n"
    "            the file's extension //default file is persX.bmp\n"
    "-V\t  - the values are on the points of the grid, not on its squares \n"
    "-s\t  - the threshold falls: cells of value >= t, a class that never dies at -inf \n"
    "-w [AXES] - the grid wraps along the axes AXES, such as 0,2 (from 0) //default is all \n"
    "-p P\t  - compute over Z/P for a prime P below 2^31 //default is 2\n"
    PAGE_BARE PAGE_THREADS PAGE_END;

#undef PAGE_HEAD
#undef PAGE_PARAMETERS
#undef PAGE_CUBICAL
#undef PAGE_TAIL
#undef PAGE_BARE
#undef PAGE_THREADS
#undef PAGE_END
#undef FACES_DESCRIPTION
// clang-format on

const char* help_page(int command) {
    // The parameter is also called command, so the type is written with its namespace. numbered()
    // checks the range: with the table ending at 12, help_page(12) gives the persistence page,
    // while -1 and 13 give null.
    const vormel::command* c = vormel::command::numbered(command);
    // A caller has to test for null before printing. The text returned is one of the static arrays
    // above, so it lasts as long as the program and must not be freed.
    return c ? c->page : nullptr;
}
