#pragma once
// The class of a place that the scopes rest on: this computer, a drive, a server, or a cloud
// provider's folder.

#include <string>
#include <string_view>
#include <utility>

#include "engine/LocationInfo.h"

namespace qvn {

class PlaceKind {
 public:
  enum class Case { computer, drive, server, cloud };

  static PlaceKind computer() { return PlaceKind(Case::computer, {}); }
  static PlaceKind drive() { return PlaceKind(Case::drive, {}); }
  static PlaceKind server() { return PlaceKind(Case::server, {}); }
  static PlaceKind cloud(std::string provider) { return PlaceKind(Case::cloud, std::move(provider)); }

  // The kind of a place: a network place is a server; a place under a volume container or in
  // a GVFS share (one not mounted now) a drive; a place under the cloud-storage folder of the home folder the cloud of its provider
  // folder; anything else this computer.
  static PlaceKind of(const LocationInfo& loc);
  // The display name of the provider of a cloud-storage folder name: the text before the first
  // "-" ("OneDrive-Acme" gives "OneDrive"), with "GoogleDrive" shown as "Google Drive".
  static std::string provider(std::string_view folderName);
  // The home folder's cloud-storage folder followed by "/": ".../Library/CloudStorage/".
  static std::string cloudStoragePrefix();

  Case kind() const { return kind_; }
  // The provider's display name for `cloud`; empty otherwise.
  const std::string& providerName() const { return provider_; }

  bool operator==(const PlaceKind&) const = default;

 private:
  PlaceKind(Case kind, std::string provider) : kind_(kind), provider_(std::move(provider)) {}

  Case kind_;
  std::string provider_;
};

}  // namespace qvn
