#pragma once
// Where the pictures of items come from: cached and made thumbnails, the icons of kinds and of
// applications. The program's source is ThumbView::sharedSource(); tests give their own.
// Sizes are in pixels of the picture asked for.

#include <QIcon>
#include <QImage>

#include <functional>
#include <optional>
#include <string>

#include "engine/Category.h"

namespace qvn {

struct ThumbSource {
  std::function<std::optional<QImage>(const std::string& path, double size)> cached;
  std::function<void(const std::string& path, double size, std::function<void(std::optional<QImage>)> done)> thumbnail;
  std::function<QIcon(const std::string& ext, bool isDir)> kindIcon;
  // The icon of an application at `path`; nothing when it has none of its own.
  std::function<std::optional<QIcon>(const std::string& path)> appIcon;
};

// Whether items of this kind ask for thumbnails.
bool hasThumbnails(Category cat);

}  // namespace qvn
