// Reads a listing written earlier back as stored CRCs.
#ifndef VELT_ENTRIES_VERIFY_READER_H_
#define VELT_ENTRIES_VERIFY_READER_H_

#include <string>

#include "entries/entry_list.h"
#include "entries/listing_line.h"
#include "platform/platform.h"

namespace velt {

// False at the end of verify_file without reading; otherwise reads the next
// line (at most 127 characters kept) into verify_line, parses it and returns
// whether it is a valid listing line.
bool ReadVerifyLine(TextChannel& verify_file, std::string& verify_line, ParseFields& fields);

// Reads verify_file to its end; every valid line becomes a stored entry.
void LoadVerifyFile(TextChannel& verify_file, EntryList& entries);

}  // namespace velt

#endif  // VELT_ENTRIES_VERIFY_READER_H_
