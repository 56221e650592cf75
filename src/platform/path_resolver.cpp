#include "platform/path_resolver.h"

#include <optional>
#include <utility>

#include "base/text_helpers.h"
#include "platform/dos_names.h"

namespace velt {

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

namespace {

bool SameFolderState(const FolderListing& listing, const HostFileStatus& status) {
  return listing.status.identity == status.identity &&
         listing.status.modified_ns == status.modified_ns;
}

}  // namespace

PathResolver::PathResolver(Host& given_host, const std::vector<Drive>& given_drives,
                           char given_default_drive)
    : host(given_host) {
  HostDrives host_drives;
  if (given_drives.empty()) host_drives = host.Drives();
  const std::vector<Drive>& table = given_drives.empty() ? host_drives.drives : given_drives;
  default_drive =
      UpperAscii(given_default_drive != 0 ? given_default_drive : host_drives.default_drive);
  for (const Drive& drive : table) {
    DriveState state{drive, SplitComponents(drive.current_dir)};
    state.drive.letter = UpperAscii(drive.letter);
    drives.push_back(std::move(state));
  }
}

DriveState* PathResolver::FindDrive(char letter) {
  for (DriveState& state : drives) {
    if (state.drive.letter == letter) return &state;
  }
  return nullptr;
}

const FolderListing* PathResolver::Listing(const std::string& folder, bool force_read,
                                           bool* was_read, int* code) {
  *was_read = false;
  std::optional<HostFileStatus> status = host.Stat(folder, true);
  if (!status) {
    // Stat tells no reason; the listing tells a folder that may not be
    // looked at from one that is not there.
    *code = host.ListFolder(folder, [](std::string_view, HostFileType) {});
    if (*code == 0) *code = dos_error::kPathNotFound;
    return nullptr;
  }
  if (status->type != HostFileType::kFolder) {
    *code = dos_error::kPathNotFound;
    return nullptr;
  }
  auto cached = listings.find(folder);
  if (!force_read && cached != listings.end() && SameFolderState(cached->second, *status)) {
    return &cached->second;
  }
  *was_read = true;
  FolderListing listing;
  listing.status = *status;
  *code = host.ListFolder(folder, [&](std::string_view name, HostFileType) {
    listing.by_upper_name[UpperCopy(name)].emplace_back(name);
  });
  if (*code != 0) return nullptr;
  return &(listings[folder] = std::move(listing));
}

PathResolver::Lookup PathResolver::LookUp(const std::string& folder, const std::string& component,
                                          std::string& host_name, int* code) {
  if (host.Stat(JoinHost(folder, component), false)) {
    host_name = component;
    return Lookup::kFound;
  }
  // A folder can change within the granularity of its modification time,
  // so a miss in a listing kept from before is checked once more afresh.
  std::string upper = UpperCopy(component);
  for (bool force : {false, true}) {
    bool was_read = false;
    const FolderListing* listing = Listing(folder, force, &was_read, code);
    if (listing == nullptr) return Lookup::kUnreadable;
    auto it = listing->by_upper_name.find(upper);
    if (it != listing->by_upper_name.end()) {
      SpellingChoice choice(component);
      for (const std::string& name : it->second) choice.Offer(name);
      host_name = *choice.Chosen();
      return Lookup::kFound;
    }
    if (was_read) return Lookup::kMissing;
  }
  return Lookup::kMissing;
}

int PathResolver::CurrentHostComponents(DriveState& state, std::vector<std::string>& components,
                                        bool* relative) {
  components.clear();
  *relative = false;
  if (state.drive.current_dir.empty()) {
    // The host's own working directory: its names are exact already.
    if (working_directory.empty()) return dos_error::kPathNotFound;
    *relative = true;
    return 0;
  }
  std::string folder = HostPath(state, components);
  for (const std::string& component : state.current) {
    if (component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      folder = HostPath(state, components);
      continue;
    }
    std::string host_name;
    int failure = 0;
    switch (LookUp(folder, component, host_name, &failure)) {
      case Lookup::kFound:
        break;
      case Lookup::kMissing:
        return dos_error::kPathNotFound;
      case Lookup::kUnreadable:
        return failure;
    }
    components.push_back(host_name);
    folder = JoinHost(folder, host_name);
  }
  return 0;
}

std::string PathResolver::HostPath(const DriveState& state, const std::vector<std::string>& parts,
                                   bool relative) {
  if (relative && parts.empty()) return ".";
  std::string path = relative ? "" : state.drive.host_root.empty() ? "/" : state.drive.host_root;
  for (const std::string& part : parts) path = JoinHost(path, part);
  return path;
}

std::string PathResolver::Resolve(std::string_view dos_path, bool for_create, int* code) {
  *code = 0;
  char letter = default_drive;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    letter = UpperAscii(dos_path[0]);
    dos_path.remove_prefix(2);
  }
  DriveState* state = FindDrive(letter);
  if (state == nullptr) {
    *code = dos_error::kInvalidDrive;
    return {};
  }
  std::vector<std::string> components;
  bool relative = false;
  bool absolute = !dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/');
  if (!absolute) {
    if (const int failure = CurrentHostComponents(*state, components, &relative); failure != 0) {
      *code = failure;
      return {};
    }
  }
  std::vector<std::string> given = SplitComponents(dos_path);
  bool names_folder = dos_path.empty() || dos_path.back() == '\\' || dos_path.back() == '/';
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& component = given[i];
    if (component == ".") continue;
    if (component == "..") {
      // Above the working directory the path stays relative to it: the
      // host then takes it at any depth of the working directory, even one
      // whose whole path is longer than a host path may be.
      if (relative && (components.empty() || components.back() == "..")) {
        components.push_back("..");
      } else if (!components.empty()) {
        components.pop_back();
      }
      continue;
    }
    bool last = i + 1 == given.size() && !names_folder;
    std::string folder = HostPath(*state, components, relative);
    // A match of the last search is opened under the host name that the
    // search found, without looking it up again.
    if (last && !for_create && last_search && last_search->folder == folder) {
      if (const FoundFile* match = last_search->MatchOf(component)) {
        components.push_back(HostNameOf(*match));
        continue;
      }
    }
    std::string host_name;
    int failure = 0;
    Lookup found = LookUp(folder, component, host_name, &failure);
    if (found == Lookup::kFound) {
      components.push_back(host_name);
    } else if (found == Lookup::kMissing && last && for_create) {
      components.push_back(component);  // a new file gets the name as given
    } else {
      // A folder on the way that cannot be read may hold the name in
      // another case: its error, not "not found".
      *code = found == Lookup::kUnreadable ? failure
              : last                       ? dos_error::kFileNotFound
                                           : dos_error::kPathNotFound;
      return {};
    }
  }
  return HostPath(*state, components, relative);
}

}  // namespace velt
