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

// What a path is resolved for: a file that is there, or one to create,
// whose last component need not exist.
enum class PathFor { kExisting, kCreating };

// A DOS path resolved: the host path, or the DOS error code that kept it
// from being found.
struct ResolvedPath {
  std::string host_path;  // empty when not found
  int error = 0;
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
  // force_read is set.
  struct ListingRead {
    const FolderListing* listing = nullptr;  // null when it cannot be read
    bool was_read = false;                   // read just now
    int error = 0;  // without a listing, the DOS error code: 3 when there is no folder there
  };
  ListingRead Listing(const std::string& folder, bool force_read);

  // What looking a DOS component up in a host folder found.
  struct ComponentLookup {
    enum class Outcome { kFound, kMissing, kUnreadable };
    Outcome outcome = Outcome::kMissing;
    std::string host_name;  // when found
    int error = 0;          // when unreadable: the DOS error code (3: no folder there)
  };

  // The host name in folder that a DOS component names: the exact name when
  // it exists, else the first name in byte order that upper-cases the same.
  // kUnreadable when the folder cannot be read to tell.
  ComponentLookup LookUp(const std::string& folder, const std::string& component);

  // The host folder of a drive's current directory, as host components
  // below its root. relative tells that the folder is the host's working
  // directory itself: the components are then relative to it (none at the
  // start), so that the host resolves a bare name in one step.
  struct CurrentFolder {
    std::vector<std::string> components;
    bool relative = false;
    int error = 0;  // the DOS error code that kept it from being found (3: it does not exist)
  };
  CurrentFolder CurrentHostComponents(DriveState& state);

  static std::string HostPath(const DriveState& state, const std::vector<std::string>& parts,
                              bool relative = false);

  // A DOS path as a host path. For creating, a missing last component keeps
  // the name as given.
  ResolvedPath Resolve(std::string_view dos_path, PathFor use);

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
