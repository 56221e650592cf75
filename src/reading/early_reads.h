// The files of a folder read while the host still lists it: every name that
// can be a match goes to readers at once, in the order that the host lists
// it, and each result (the CRC, or the error) is kept by the name's place in
// the listing until the walk, which goes in the search's order once the
// whole folder is known, comes to that file and asks by its match's place.
// Of the spellings that share a DOS name, the match's place is the one that
// the search chose, so a spelling that lost is read for nothing.
//
// The first kMostNames names at most are taken, so that the results kept
// stay bounded whatever the folder's size; the files past them, and those
// that no reader came to before the listing ended, are read by the file
// queue as the walk comes to them. So is a file large enough to be read in
// chunks, and a name that the host does not list as a regular file.
//
// A file read here counts as read when it was read, as a file read ahead of
// the walk does.
#ifndef VELT_READING_EARLY_READS_H_
#define VELT_READING_EARLY_READS_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace velt {

// What a file read early gave.
struct EarlyResult {
  std::uint16_t crc = 0;
  std::exception_ptr error;  // the failure that the walk meets at the file
};

class EarlyReads {
 public:
  static constexpr std::size_t kMostNames = std::size_t{1} << 16;
  // Names handed to the readers at once, so that the listing and the
  // readers meet at the mutex once for many files. A folder of fewer names
  // is left to the file queue.
  static constexpr std::size_t kHandedAtOnce = 64;

  // Reads with up to threads readers; the errors name location_prefix and
  // the DOS name. wanted, asked on the readers while the folder is listed,
  // tells the names that the walk may ask for: no other file is read.
  EarlyReads(Platform& platform, unsigned threads, std::string location_prefix,
             std::function<bool(std::string_view dos_name)> wanted);
  // Ends the readers, as EndListing.
  ~EarlyReads();
  EarlyReads(const EarlyReads&) = delete;
  EarlyReads& operator=(const EarlyReads&) = delete;

  // What to hand the listing to (Platform::WatchNextListing).
  ListingWatch Watch();

  // Once the listing is over: each reader ends after the files it has in
  // hand, and the rest stay unread. With a Ctrl-Break pending, nothing read
  // here is kept: the walk meets the break itself.
  void EndListing();

  // The result for the match whose place in the listing is listed, once
  // the listing is over; false when it was not read here. Each is given
  // once.
  bool Take(std::uint32_t listed, EarlyResult& result);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velt

#endif  // VELT_READING_EARLY_READS_H_
