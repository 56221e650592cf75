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

using Outcome = PathResolver::ComponentLookup::Outcome;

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

PathResolver::ListingRead PathResolver::Listing(const std::string& folder, bool force_read) {
  ListingRead read;
  std::optional<HostFileStatus> status = host.Stat(folder, true);
  if (!status) {
    // Stat tells no reason; the listing tells a folder that may not be
    // looked at from one that is not there.
    read.error = host.ListFolder(folder, [](std::string_view, HostFileType) {});
    if (read.error == 0) read.error = dos_error::kPathNotFound;
    return read;
  }
  if (status->type != HostFileType::kFolder) {
    read.error = dos_error::kPathNotFound;
    return read;
  }
  auto cached = listings.find(folder);
  if (!force_read && cached != listings.end() && SameFolderState(cached->second, *status)) {
    read.listing = &cached->second;
    return read;
  }
  read.was_read = true;
  FolderListing listing;
  listing.status = *status;
  read.error = host.ListFolder(folder, [&](std::string_view name, HostFileType) {
    listing.by_upper_name[UpperCopy(name)].emplace_back(name);
  });
  if (read.error == 0) read.listing = &(listings[folder] = std::move(listing));
  return read;
}

PathResolver::ComponentLookup PathResolver::LookUp(const std::string& folder,
                                                   const std::string& component) {
  if (host.Stat(JoinHost(folder, component), false)) return {Outcome::kFound, component};
  // A folder can change within the granularity of its modification time,
  // so a miss in a listing kept from before is checked once more afresh.
  std::string upper = UpperCopy(component);
  for (bool force : {false, true}) {
    const ListingRead read = Listing(folder, force);
    if (read.listing == nullptr) return {Outcome::kUnreadable, {}, read.error};
    auto it = read.listing->by_upper_name.find(upper);
    if (it != read.listing->by_upper_name.end()) {
      SpellingChoice choice(component);
      for (const std::string& name : it->second) choice.Offer(name);
      return {Outcome::kFound, *choice.Chosen()};
    }
    if (read.was_read) return {};
  }
  return {};
}

PathResolver::CurrentFolder PathResolver::CurrentHostComponents(DriveState& state) {
  CurrentFolder current;
  std::vector<std::string>& components = current.components;
  if (state.drive.current_dir.empty()) {
    // The host's own working directory: its names are exact already.
    if (working_directory.empty()) {
      current.error = dos_error::kPathNotFound;
    } else {
      current.relative = true;
    }
    return current;
  }
  std::string folder = HostPath(state, components);
  for (const std::string& component : state.current) {
    if (component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      folder = HostPath(state, components);
      continue;
    }
    ComponentLookup lookup = LookUp(folder, component);
    switch (lookup.outcome) {
      case Outcome::kFound:
        break;
      case Outcome::kMissing:
        return {{}, false, dos_error::kPathNotFound};
      case Outcome::kUnreadable:
        return {{}, false, lookup.error};
    }
    folder = JoinHost(folder, lookup.host_name);
    components.push_back(std::move(lookup.host_name));
  }
  return current;
}

std::string PathResolver::HostPath(const DriveState& state, const std::vector<std::string>& parts,
                                   bool relative) {
  if (relative && parts.empty()) return ".";
  std::string path = relative ? "" : state.drive.host_root.empty() ? "/" : state.drive.host_root;
  for (const std::string& part : parts) path = JoinHost(path, part);
  return path;
}

ResolvedPath PathResolver::Resolve(std::string_view dos_path, PathFor use) {
  const bool for_create = use == PathFor::kCreating;
  char letter = default_drive;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    letter = UpperAscii(dos_path[0]);
    dos_path.remove_prefix(2);
  }
  DriveState* state = FindDrive(letter);
  if (state == nullptr) return {{}, dos_error::kInvalidDrive};
  std::vector<std::string> components;
  bool relative = false;
  bool absolute = !dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/');
  if (!absolute) {
    CurrentFolder current = CurrentHostComponents(*state);
    if (current.error != 0) return {{}, current.error};
    components = std::move(current.components);
    relative = current.relative;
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
    ComponentLookup lookup = LookUp(folder, component);
    if (lookup.outcome == Outcome::kFound) {
      components.push_back(std::move(lookup.host_name));
    } else if (lookup.outcome == Outcome::kMissing && last && for_create) {
      components.push_back(component);  // a new file gets the name as given
    } else {
      // A folder on the way that cannot be read may hold the name in
      // another case: its error, not "not found".
      return {{},
              lookup.outcome == Outcome::kUnreadable ? lookup.error
              : last                                 ? dos_error::kFileNotFound
                                                     : dos_error::kPathNotFound};
    }
  }
  return {HostPath(*state, components, relative)};
}

}  // namespace velt
