// DOS paths resolved to host paths one component at a time without regard
// to case: the drives with their current directories, and a cache of the
// folders' listings, by the upper-case form of each name, so that opening
// every match of a search in a big folder does not read the folder each
// time.
#ifndef VELT_PLATFORM_PATH_RESOLVER_H_
#define VELT_PLATFORM_PATH_RESOLVER_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_search.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace velt {

// The components of a DOS path, split at either slash; empty ones dropped.
std::vector<std::string> SplitComponents(std::string_view path);

// What a folder holds, by the upper-case form of each name.
struct FolderListing {
  HostFileStatus status;
  std::unordered_map<std::string, std::vector<std::string>> by_upper_name;
};

struct DriveState {
  Drive drive;
  std::vector<std::string> current;  // DOS components of the current directory
};

struct PathResolver {
  // The drives of table (empty: the host's), and the default drive (0: the
  // host's).
  PathResolver(Host& given_host, const std::vector<Drive>& given_drives, char given_default_drive);

  DriveState* FindDrive(char letter);

  // The listing of a folder, read again when the folder changed or when
  // force_read is set. Null when it cannot be read, with the DOS error code
  // in *code: 3 when there is no folder there. *was_read tells whether it
  // was read just now.
  const FolderListing* Listing(const std::string& folder, bool force_read, bool* was_read,
                               int* code);

  enum class Lookup { kFound, kMissing, kUnreadable };

  // The host name in folder that a DOS component names: the exact name when
  // it exists, else the first name in byte order that upper-cases the same.
  // kUnreadable when the folder cannot be read to tell, with the DOS error
  // code in *code (3: no folder there).
  Lookup LookUp(const std::string& folder, const std::string& component, std::string& host_name,
                int* code);

  // The host folder of a drive's current directory, as host components
  // below its root: 0, or the DOS error code that kept it from being found
  // (3 when it does not exist). *relative tells that the folder is the
  // host's working directory itself: the components are then relative to it
  // (none at the start), so that the host resolves a bare name in one step.
  int CurrentHostComponents(DriveState& state, std::vector<std::string>& components,
                            bool* relative);

  static std::string HostPath(const DriveState& state, const std::vector<std::string>& parts,
                              bool relative = false);

  // A DOS path as a host path; 0 or a DOS error code in *code. For
  // creating, a missing last component keeps the name as given.
  std::string Resolve(std::string_view dos_path, bool for_create, int* code);

  Host& host;
  char default_drive = 'C';
  std::vector<DriveState> drives;
  std::unordered_map<std::string, FolderListing> listings;
  // The program never changes its working directory: it is read once.
  std::string working_directory = host.WorkingDirectory();
  // The latest directory search, whose matches are opened next.
  std::shared_ptr<const SearchState> last_search;
};

}  // namespace velt

#endif  // VELT_PLATFORM_PATH_RESOLVER_H_
