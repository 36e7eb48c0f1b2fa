/*
 * Builds the file URL for an absolute path and runs a blocking drag that carries it.
 */
#include "views/FileDrag.h"

#include <QByteArray>
#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace qvn::FileDrag {

std::unique_ptr<QMimeData> data(const std::string& path) {
  auto mime = std::make_unique<QMimeData>();
  if (path.empty() || path.front() != '/') return mime;
  // Percent-encoded byte for byte: bytes that are no UTF-8 stay themselves in the URL.
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  const QUrl url = QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
  if (url.isValid()) mime->setUrls({url});
  return mime;
}

void start(QWidget* source, const std::string& path, const QPixmap& picture) {
  auto* drag = new QDrag(source);
  // The drag takes ownership of the data, hence the release.
  drag->setMimeData(data(path).release());
  if (!picture.isNull()) drag->setPixmap(picture);
  drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

}  // namespace qvn::FileDrag
