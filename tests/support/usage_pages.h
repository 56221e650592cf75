// The two pages of the usage screen as the user must see them, and what
// the help shows below page two, for the tests that check the screen.
#ifndef VELT_TESTS_SUPPORT_USAGE_PAGES_H_
#define VELT_TESTS_SUPPORT_USAGE_PAGES_H_

#include <string>
#include <vector>

namespace velt::testing {

// One element is one screen row without trailing blanks, the form that ScreenModel::Rows()
// returns. This page has 17 rows and the next 13, together 30, more than the 25 rows of the screen
// model, so the two cannot stand on it in full at once.
inline const std::vector<std::string> kPageOne = {
    "Usage is:",
    "    VELT [[Dev:][Path]]FileSpec[/Switch=val[/Switch=val...]]",
    "where",
    "  [Dev:]   is an optional disk drive designator",
    "  [Path]   is an optional path specifier",
    "  FileSpec is a (possibly ambiguous) file specification",
    "  Switch   is a switch designator, and",
    "    If Switch is F, \"val\" is the output file name.",
    "                    Default is the screen.",
    "    If Switch is C, \"val\" is the # of cols output.",
    "                    Default is /C=1",
    "    If Switch is V, \"val\" is the verification file name.",
    "                    No default.",
    "      If Switch is A, if V is selected then verify all files",
    "                      matching the selection mask. Default is",
    "                      to verify only those files appearing in",
    "                      the verification file.",
};

// A doubled backslash is one character on the screen, so the B: row looks two columns wider here
// than it is. Its explanation starts in column 24, as on the *.ARC row.
inline const std::vector<std::string> kPageTwo = {
    "EXAMPLES:",
    " VELT *.ARC            writes the CRC for each .ARC file",
    "                           in the current default directory.",
    " VELT A:*.*            ... for all files in the current",
    "                           directory of device A:",
    " VELT B:\\FOO\\*.*       ... for all files in B:\\FOO\\",
    " VELT BAZ.*/F=MOO      ... for files BAZ.* with output written",
    "                           to file MOO.",
    " VELT BAZ.*/F=LST:/C=2 as above, but 2-column output to the",
    "                           printer.",
    " VELT BAZ.*/V=CHK/F=MOO as above, but verifying against values",
    "                           stored in file CHK.",
    " VELT BAZ.*/V=CHK/A    as above, but verify all files.",
};

// The leading empty string is the blank row that parts the block from page two; with it the two
// make 22 rows. Rows() keeps such inner blank rows and drops trailing ones. The ranges are plain
// text, tied to no constant, so a changed limit has to be changed here by hand.
inline const std::vector<std::string> kHelpBlock = {
    "",
    " VELT --version        writes the version and the licence.",
    "",
    "ENVIRONMENT:",
    " VELT_MISMATCH_EXIT=n  exit code n (1 to 254) after a verification",
    "                           with an invalid comparison or a missing",
    "                           entry. Default is 0.",
    " VELT_THREADS=n        n threads (1 to 64) read the files. Default",
    "                           is one for each processor, at most 8.",
};

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_USAGE_PAGES_H_
