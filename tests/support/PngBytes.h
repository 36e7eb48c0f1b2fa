#pragma once
// The bytes of small PNG files for image tests, among them one whose header claims a size its
// data does not have.

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvn::test {

inline std::uint32_t crc32(const unsigned char* data, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

// A PNG of `w` × `h` pixels in one colour.
inline std::string pngBytes(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return out.toStdString();
}

// A 4 × 4 PNG whose header claims `w` × `h` pixels (its header checksum made right again).
inline std::string pngDeclaring(std::uint32_t w, std::uint32_t h) {
  std::string bytes = pngBytes(4, 4, Qt::red);
  // Signature (8), IHDR length and type (8), then width and height, big-endian.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  put(16, w);
  put(20, h);
  const std::uint32_t crc = crc32(reinterpret_cast<const unsigned char*>(bytes.data()) + 12, 17);
  put(29, crc);
  return bytes;
}

}  // namespace qvn::test
