/*
 * Names the kinds of item that ask for thumbnails; a Category added later gets none until it is
 * listed.
 */
#include "shell/ThumbSource.h"

namespace qvn {

bool hasThumbnails(Category cat) {
  switch (cat) {
    case Category::vector:
    case Category::raster:
    case Category::pdf:
    case Category::indesign:
    case Category::design:
    case Category::powerpoint:
    case Category::video:
    case Category::model3d:
    case Category::ebook: return true;
    default: return false;
  }
}

}  // namespace qvn
