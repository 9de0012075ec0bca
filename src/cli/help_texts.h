#ifndef VORMEL_HELP_TEXTS_H
#define VORMEL_HELP_TEXTS_H

// The banner and the help pages, printed as they stand: title is the banner
// line with its line feed; help0 is the general page and helpN the page of
// command N. Every line ends with a line feed; trailing blanks and tabs are
// part of the texts.
extern const char title[];
extern const char help0[];
extern const char help1[];
extern const char help2[];
extern const char help3[];
extern const char help4[];
extern const char help5[];
extern const char help6[];
extern const char help7[];
extern const char help8[];
extern const char help9[];
extern const char help10[];
extern const char help11[];
extern const char help12[];

// help0 for 0, the page of command n for the other command numbers, null for
// any other number.
const char* help_page(int command);

#endif
